/*
 * Drives the simulated device in-process. The fixture builds an lbtsim::Device from Options and
 * feeds it host bytes at a baud rate and a time point. It then ticks the device and collects what
 * the device sends, so every timed behaviour (erase time, ACK waits, repeats, stale commands) runs
 * on a clock the test advances by hand. Tests cover programmer commands over the direct link and
 * inside DPL frames, the AT firmware and its switch into the programmer, injected faults, and the
 * report with its JSON form. Options must be set before make(), which replaces the device.
 */
#include "sim_device.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dpl_frame.h"
#include "sim_test_host.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using simtest::Answer;
using simtest::ParseAnswer;

// The fixture clock starts here and moves only through advance().
const lbtsim::TimePoint kT0{std::chrono::seconds(5000)};

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

std::string AsText(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// seed + 13k alone would repeat every 256 bytes. The k >> 8 term shifts each following 256-byte
// run by one.
Bytes Pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(seed + k * 13 + (k >> 8));
    return b;
}

// A device driven with a clock of the test's own.
class SimDevice : public ::testing::Test {
   protected:
    // Replaces any earlier device with one built from the current options and marks the host
    // present at the current time. Tests that change options call it again to start afresh.
    void make()
    {
        device.emplace(options);
        device->SetHostPresent(true, now);
    }
    void makeProgrammer()
    {
        options.startInProgrammer = true;
        options.transport = lbtsim::Transport::Direct;
        make();
    }
    // Delivers one host chunk at the current time. One Tick follows at the same time, so anything
    // due at once goes out, and then all queued output is taken. Output timed later than now is
    // left for advance.
    Bytes send(const Bytes &bytes, std::uint32_t baud = 115200)
    {
        device->Receive(bytes, baud, now);
        device->Tick(now);
        return device->TakeOutput();
    }
    // The request's first byte is its command code, which is handed to ParseAnswer together with
    // the reply.
    Answer command(const Bytes &bytes) { return ParseAnswer(send(bytes), bytes.at(0)); }
    // Moves the clock by ms and ticks once, so every output that fell due in that span comes back
    // in one piece.
    Bytes advance(std::chrono::milliseconds ms)
    {
        now += ms;
        device->Tick(now);
        return device->TakeOutput();
    }
    // Erases the sector, moves the data through the buffer in 8 KiB blocks,
    // waits `wait` and writes it; returns the WRITESECT checksum.
    std::uint32_t programSector(std::uint32_t address, const Bytes &data,
                                std::chrono::milliseconds wait)
    {
        Answer e = command(simtest::Erase(address));
        EXPECT_TRUE(e.ok);
        // A 0x10000-byte sector takes 8 blocks of 8192 bytes; 0x2000 bytes take one. Each block
        // goes to its own offset in the buffer, and each WRITEBUFF answers with the checksum of
        // its block.
        for (std::size_t off = 0; off < data.size(); off += 8192) {
            Bytes block(data.begin() + static_cast<long>(off),
                        data.begin() + static_cast<long>(std::min(data.size(), off + 8192)));
            Answer w = command(simtest::WriteBuff(static_cast<std::uint32_t>(off), block));
            EXPECT_TRUE(w.ok);
            EXPECT_EQ(w.value32(), lbtsim::Checksum(block));
        }
        // The wait decides how far the erase has run when WRITESECT copies the buffer into flash.
        // A wait shorter than eraseMs yields a corrupted sector.
        advance(wait);
        // The arguments are size, buffer offset 0 and flash address.
        Answer s = command(simtest::WriteSect(static_cast<std::uint32_t>(data.size()), 0, address));
        EXPECT_TRUE(s.ok);
        return s.value32();
    }

    // Read by make(); changes take effect only on the next make().
    lbtsim::Options options;
    lbtsim::TimePoint now = kT0;
    // Empty until make() runs.
    std::optional<lbtsim::Device> device;
};

TEST_F(SimDevice, ProgramsASectorThroughTheBuffer)
{
    options.eraseMs = 300;
    makeProgrammer();
    Bytes data = Pattern(0x10000, 3);
    // The 300 ms wait equals eraseMs, so the erase has finished and the checksum must match.
    EXPECT_EQ(programSector(0x020000, data, 300ms), lbtsim::Checksum(data));
    Bytes flash = device->FlashContents(now);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x020000));
    lbtsim::Report r = device->Report(now);
    EXPECT_EQ(r.sectorsErased, std::vector<std::uint32_t>{0x020000});
    EXPECT_EQ(r.sectorsWritten, std::vector<std::uint32_t>{0x020000});
    std::vector<std::string> order;
    // One entry per command in the report, in the order received, as name:outcome.
    for (const auto &c : r.commands) order.push_back(lbtsim::CommandName(c.code) + ":" + c.outcome);
    std::vector<std::string> expected{"ERASESECT:ok"};
    // 8 = 0x10000 / 8192 buffer writes.
    for (int k = 0; k < 8; ++k) expected.push_back("WRITEBUFF:ok");
    expected.push_back("WRITESECT:ok");
    EXPECT_EQ(order, expected);
}

TEST_F(SimDevice, WriteBeforeEraseFinishedShowsInChecksum)
{
    options.eraseMs = 400;
    makeProgrammer();
    Bytes data = Pattern(0x2000, 9);
    // 200 ms into a 400 ms erase, the write lands in a half-erased sector and the checksum
    // differs.
    EXPECT_NE(programSector(0x004000, data, 200ms), lbtsim::Checksum(data));
    // Writing the same sector again after a proper erase mends it.
    EXPECT_EQ(programSector(0x004000, data, 400ms), lbtsim::Checksum(data));
}

TEST_F(SimDevice, PingGetIdAndRefusals)
{
    options.hardwareId = 4105;
    makeProgrammer();
    // PING is answered by its own byte.
    EXPECT_EQ(send({prg::kCmdPing}), Bytes{prg::kCmdPing});
    Answer id = command(simtest::Command(prg::kCmdGetId));
    ASSERT_TRUE(id.ok);
    // Bytes 1 and 2 of the GETID reply carry the hardware id, high byte first: 4105 = 0x10, 0x09.
    EXPECT_EQ((id.reply[1] << 8) | id.reply[2], 4105);

    struct Case {
        const char *name;
        Bytes bytes;
    };
    // Each request breaks one rule. A write past the buffer runs 0xF000 + 0x2000 = 0x11000 past
    // the 64 KiB buffer. A write past the flash runs 0x7FF000 + 0x2000 past 0x800000. The buffer
    // overflow runs 0xFFFC + 8 = 0x10004.
    const Case refused[] = {
        {"erase, wrong size guard",
         simtest::Command(prg::kCmdEraseSect, prg::kEraseGuardSize ^ 1, prg::kEraseGuardBuff,
                          0x10000, prg::kEraseGuardMisc)},
        {"erase, wrong buffer guard", simtest::Command(prg::kCmdEraseSect, prg::kEraseGuardSize, 0,
                                                       0x10000, prg::kEraseGuardMisc)},
        {"erase, wrong misc guard", simtest::Command(prg::kCmdEraseSect, prg::kEraseGuardSize,
                                                     prg::kEraseGuardBuff, 0x10000, 0)},
        {"erase past the flash", simtest::Erase(0x800000)},
        {"write, wrong guard", simtest::Command(prg::kCmdWriteSect, 0x2000, 0, 0x7F0000, 0)},
        {"write past the buffer", simtest::WriteSect(0x2000, 0xF000, 0x7F0000)},
        {"write past the flash", simtest::WriteSect(0x2000, 0, 0x7FF000)},
        {"buffer overflow", simtest::WriteBuff(0xFFFC, Bytes(8, 1))},
        {"unknown command", simtest::Command(0x99)},
    };
    for (const auto &c : refused) {
        // Each refusal is the single byte 0x15, and the programmer stays ready: a PING right after
        // must still echo.
        EXPECT_EQ(send(c.bytes), Bytes{0x15}) << c.name;
        EXPECT_EQ(send({prg::kCmdPing}), Bytes{prg::kCmdPing}) << "after " << c.name;
    }
    lbtsim::Report r = device->Report(now);
    // Refused erases and writes leave no sector on record.
    EXPECT_TRUE(r.sectorsErased.empty());
    EXPECT_TRUE(r.sectorsWritten.empty());
}

TEST_F(SimDevice, CommandByteInsideARequestStartsAnew)
{
    makeProgrammer();
    Bytes partial = simtest::Command(prg::kCmdGetId);
    partial.resize(9);  // the host gave up half way
    // A cut request gets no answer.
    EXPECT_TRUE(send(partial).empty());
    // The full request that follows must be answered: its command byte starts a fresh request
    // instead of being taken as the rest of the cut one.
    EXPECT_TRUE(command(simtest::Command(prg::kCmdGetId)).ok);
    // Line noise between commands is ignored; a stalled command is dropped.
    EXPECT_TRUE(send({0x00, 0x7F, 0x55}).empty());
    // Five bytes of a request, then silence longer than kStaleCommand.
    EXPECT_TRUE(send(Bytes(partial.begin(), partial.begin() + 5)).empty());
    advance(lbtsim::kStaleCommand + 10ms);
    // The stalled request is at index 2, so only two entries come before it.
    EXPECT_EQ(device->Report(now).commands.at(2).outcome, "incomplete");
}

TEST_F(SimDevice, FaultsNoAnswerAndBadChecksum)
{
    // {code, n}: the n-th GETID goes unanswered, here the second. The next one is answered again.
    options.noAnswer.push_back({prg::kCmdGetId, 2});
    options.badChecksumSectors.push_back(8);  // 0x010000, the first 64 KiB sector
    options.eraseMs = 0;
    makeProgrammer();
    EXPECT_TRUE(command(simtest::Command(prg::kCmdGetId)).ok);
    EXPECT_TRUE(send(simtest::Command(prg::kCmdGetId)).empty());
    EXPECT_TRUE(command(simtest::Command(prg::kCmdGetId)).ok);
    Bytes data = Pattern(0x2000, 1);
    EXPECT_EQ(programSector(0x000000, data, 0ms), lbtsim::Checksum(data));
    // The 8 KiB sector at 0 checks out, but the sector listed as bad returns a wrong checksum for
    // the same data.
    EXPECT_NE(programSector(0x010000, data, 0ms), lbtsim::Checksum(data));
    lbtsim::Report r = device->Report(now);
    EXPECT_EQ(r.faults.commandsUnanswered, 1u);
    EXPECT_EQ(r.faults.badChecksums, 1u);
}

TEST_F(SimDevice, AtFirmwareAnswersOnlyAtItsBaudRate)
{
    options.atBaud = 38400;
    make();
    struct Case {
        std::uint32_t hostBaud;
        bool answers;
    };
    // Rates both above and below 38400 must get nothing back at all.
    const Case cases[] = {{19200, false}, {115200, false}, {38400, true}, {9600, false}};
    for (const auto &c : cases) {
        // Two AT commands in one chunk.
        std::string out = AsText(send(Text("AT\rATV1Q0\r"), c.hostBaud));
        EXPECT_EQ(out.find("OK") != std::string::npos, c.answers) << c.hostBaud;
        if (!c.answers) {
            EXPECT_TRUE(out.empty()) << c.hostBaud;
        }
    }
    // Wrong-rate bytes never reach the command line: "AT**" sent at another
    // rate must not start the programmer.
    send(Text("AT**\r\n"), 9600);
    EXPECT_FALSE(device->InProgrammer());
    // With echo on, the reply is the command echoed, then CR LF, OK, CR LF.
    EXPECT_EQ(AsText(send(Text("AT\r"), 38400)), "AT\r\r\nOK\r\n");
}

TEST_F(SimDevice, ImeiAnswers)
{
    struct Case {
        std::optional<std::string> imei;
        std::string answer;
    };
    // CGSN returns the configured IMEI as given, whatever its length. With none set, it answers
    // ERROR.
    const Case cases[] = {
        {"356938035643809", "AT+CGSN\r\r\n356938035643809\r\n\r\nOK\r\n"},
        {"12345678901234", "AT+CGSN\r\r\n12345678901234\r\n\r\nOK\r\n"},
        {std::nullopt, "AT+CGSN\r\r\nERROR\r\n"},
    };
    for (const auto &c : cases) {
        // Options carry over between cases; make() rebuilds the device with the new IMEI.
        options.imei = c.imei;
        make();
        EXPECT_EQ(AsText(send(Text("AT+CGSN\r"))), c.answer);
    }
}

TEST_F(SimDevice, AtStarStartsProgrammerAndBootReturns)
{
    options.transport = lbtsim::Transport::Auto;
    make();
    // Before AT**, the AT firmware ignores a programmer PING.
    EXPECT_EQ(send({prg::kCmdPing}), Bytes{});
    send(Text("AT**\r\n"));
    EXPECT_TRUE(device->InProgrammer());
    // The programmer answers at any rate.
    EXPECT_EQ(send({prg::kCmdPing}, 921600), Bytes{prg::kCmdPing});
    // BOOT gets no answer and returns to the AT firmware.
    EXPECT_TRUE(send(simtest::Command(prg::kCmdBoot)).empty());
    EXPECT_FALSE(device->InProgrammer());
    // ATE0 is still echoed, but it turns echo off, so the AT after it gets only OK.
    EXPECT_EQ(AsText(send(Text("ATE0\rAT\r"))), "ATE0\r\r\nOK\r\n\r\nOK\r\n");
    lbtsim::Report r = device->Report(now);
    EXPECT_EQ(r.programmerStarts, 1u);
    EXPECT_EQ(r.boots, 1u);
    // With Auto, plain programmer bytes leave the report's transport as direct.
    EXPECT_EQ(r.transport, "direct");
    // Each AT command line is recorded without its terminator, AT** included.
    EXPECT_EQ(r.atCommands, (std::vector<std::string>{"AT**", "ATE0", "AT"}));
}

// --- DPL transport -------------------------------------------------------

Bytes Frame(std::uint8_t type, const Bytes &msg, std::size_t index = 0)
{
    // BuildFrame fills a fixed-size buffer and returns the number of bytes used; only those are
    // kept.
    dpl::FrameBuffer f{};
    std::size_t n = dpl::BuildFrame(type, msg, index, f);
    return Bytes(f.begin(), f.begin() + static_cast<long>(n));
}

TEST_F(SimDevice, DplUpgradeFramesAckedAndRepliedWithoutSequence)
{
    options.startInProgrammer = true;
    options.transport = lbtsim::Transport::Auto;
    options.ackWaitMs = 100;
    make();
    // A DPL upgrade message is a sequence byte (0 here) followed by the programmer request.
    Bytes getId{0x00};
    Bytes cmd = simtest::Command(prg::kCmdGetId);
    getId.insert(getId.end(), cmd.begin(), cmd.end());
    Bytes out = send(Frame(dpl::kTypeUpgrade, getId));
    ASSERT_FALSE(out.empty());
    // The device sends ACK first, then its reply as a frame of its own.
    EXPECT_EQ(out[0], dpl::kAck);
    Bytes reply(out.begin() + 1, out.end());
    // The reply frame is the type, a second byte, the programmer answer, then a check byte and the
    // end byte, as the pong frame below shows. The second byte is 9 here and 1 for the one-byte
    // PING echo, so it is not the host's sequence.
    Answer a = ParseAnswer(Bytes(reply.begin() + 2, reply.end() - 2), prg::kCmdGetId);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), (Bytes{dpl::kTypeUpgrade, 9}));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ((a.reply[1] << 8) | a.reply[2], 4000);

    // Unacknowledged, the reply frame goes out three times in all.
    EXPECT_EQ(advance(110ms), reply);
    EXPECT_EQ(advance(110ms), reply);
    EXPECT_TRUE(advance(110ms).empty());
    EXPECT_TRUE(advance(500ms).empty());

    // A command split over two frames, sequence 1, acknowledged at once.
    Bytes ping{0x01, prg::kCmdPing};
    // A frame holding only the sequence byte is acknowledged; the device then waits for the rest
    // of the message.
    EXPECT_EQ(send(Frame(dpl::kTypeUpgrade, {0x01})), Bytes{dpl::kAck});
    Bytes pong = send(Frame(dpl::kTypeUpgrade, {prg::kCmdPing}));
    EXPECT_EQ(pong, (Bytes{dpl::kAck, dpl::kTypeUpgrade, 0x01, prg::kCmdPing,
                           static_cast<std::uint8_t>(0x05 ^ 0x01 ^ 0x80), dpl::kEnd}));
    // The host's ACK ends the reply's wait, so nothing is repeated later and messagesSent becomes
    // 1.
    EXPECT_TRUE(send({dpl::kAck}).empty());
    EXPECT_TRUE(advance(400ms).empty());

    lbtsim::Report r = device->Report(now);
    EXPECT_EQ(r.transport, "dpl");
    EXPECT_EQ(r.dpl.messagesFailed, 1u);
    EXPECT_EQ(r.dpl.messagesSent, 1u);
    EXPECT_EQ(r.dpl.repeats, 2u);
    ASSERT_EQ(r.commands.size(), 2u);
    // Each command records the sequence byte of the message that carried it.
    EXPECT_EQ(r.commands[0].sequence, 0);
    EXPECT_EQ(r.commands[1].sequence, 1);
    EXPECT_EQ(r.sequenceGaps, 0u);
}

// A late ACK: the frame is run at once, its ACK goes out when due; a
// repeated answer: the same bytes again, later, on either transport.
TEST_F(SimDevice, LateAckAndRepeatedAnswerStrikeTheChosenOnes)
{
    options.startInProgrammer = true;
    options.transport = lbtsim::Transport::Dpl;
    options.ackWaitMs = 1000;
    // Each entry is {n, flag, ms}: the second frame's ACK is held back 300 ms, and the first reply
    // is sent again after 200 ms. The flag is false here and true in the direct case below.
    options.lateAcks = {{2, false, 300}};
    options.repeatedReplies = {{1, false, 200}};
    make();
    const Bytes ping0 = Frame(dpl::kTypeUpgrade, {0x00, prg::kCmdPing});
    const Bytes echo0 = Frame(dpl::kTypeUpgrade, {prg::kCmdPing});
    // First frame: ACK at once, the answer, then the answer again 200 ms on.
    Bytes ackAndEcho{dpl::kAck};
    ackAndEcho.insert(ackAndEcho.end(), echo0.begin(), echo0.end());
    Bytes out = send(ping0);
    EXPECT_EQ(out, ackAndEcho);
    EXPECT_TRUE(send({dpl::kAck}).empty());
    // The repeated answer is exactly the same frame, 200 ms later.
    EXPECT_EQ(advance(200ms), echo0);
    EXPECT_TRUE(send({dpl::kAck}).empty());
    // Second frame: answered at once, its ACK held back 300 ms.
    out = send(Frame(dpl::kTypeUpgrade, {0x01, prg::kCmdPing}));
    // The answer goes out at once, without its ACK.
    EXPECT_EQ(out, echo0);
    EXPECT_TRUE(send({dpl::kAck}).empty());
    EXPECT_TRUE(advance(299ms).empty());
    // The held-back ACK goes out exactly 300 ms after the frame.
    EXPECT_EQ(advance(1ms), Bytes{dpl::kAck});
    const lbtsim::Report r = device->Report(now);
    EXPECT_EQ(r.faults.acksDelayed, 1u);
    EXPECT_EQ(r.faults.repliesRepeated, 1u);

    // Direct: every second answer goes out again 50 ms later.
    options = {};
    options.repeatedReplies = {{2, true, 50}};
    makeProgrammer();
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(send({prg::kCmdPing}), Bytes{prg::kCmdPing});
        // repeatedReplies {2, true, 50} repeats every second answer, so only k = 2 and k = 4 see
        // the echo again after 50 ms.
        EXPECT_EQ(advance(50ms), k % 2 == 0 ? Bytes{prg::kCmdPing} : Bytes{});
    }
}

TEST_F(SimDevice, DplDamagedFramesNakStormAndSplitReplies)
{
    options.startInProgrammer = true;
    options.transport = lbtsim::Transport::Dpl;
    options.nakStorm = lbtsim::NakStorm{2, 2};  // the 2nd and 3rd intact frames
    options.splitReplies = true;
    make();
    Bytes ping = Frame(dpl::kTypeUpgrade, {0x00, prg::kCmdPing});
    Bytes bad = ping;
    bad[4] ^= 0xFF;  // check byte
    // A frame with a bad check byte is answered at once with NAK.
    EXPECT_EQ(send(bad), Bytes{dpl::kNak});
    Bytes cut(ping.begin(), ping.begin() + 2);
    // A cut frame gets nothing until kFrameByteTimeout passes, then a NAK. The bad frame and this
    // one make the two damaged frames in the report.
    EXPECT_TRUE(send(cut).empty());
    EXPECT_EQ(advance(lbtsim::kFrameByteTimeout + 10ms), Bytes{dpl::kNak});

    Bytes first = send(ping);
    EXPECT_EQ(first.at(0), dpl::kAck);
    send({dpl::kAck});
    // Both frames are intact but fall on the 2nd and 3rd places of the storm, so both get NAK,
    // which the report counts as naksInjected 2.
    EXPECT_EQ(send(Frame(dpl::kTypeUpgrade, {0x01, prg::kCmdPing})), Bytes{dpl::kNak});
    EXPECT_EQ(send(Frame(dpl::kTypeUpgrade, {0x01, prg::kCmdPing})), Bytes{dpl::kNak});
    Bytes getId{0x01};
    Bytes cmd = simtest::Command(prg::kCmdGetId);
    getId.insert(getId.end(), cmd.begin(), cmd.end());
    Bytes out = send(Frame(dpl::kTypeUpgrade, getId));
    // ACK, then the echo alone; the reply block follows its ACK.
    EXPECT_EQ(out, (Bytes{dpl::kAck, dpl::kTypeUpgrade, 0x01, prg::kCmdGetId,
                          static_cast<std::uint8_t>(0x05 ^ 0x01 ^ 0x83), dpl::kEnd}));
    // With splitReplies, the reply block waits for the host to ACK the echo frame. It comes back
    // as 12 bytes with 8 as its second byte.
    Bytes block = send({dpl::kAck});
    ASSERT_EQ(block.size(), 12u);
    EXPECT_EQ(block[1], 8);
    lbtsim::Report r = device->Report(now);
    EXPECT_EQ(r.faults.naksInjected, 2u);
    EXPECT_EQ(r.dpl.framesDamaged, 2u);
}

// A host whose ACK came late repeats the frame. A device's link cannot tell a
// repeat (no sequence number in the frame): it acknowledges the frame and runs
// the command again, so the sector is erased twice and the host gets a second
// answer. The dropping mode acknowledges the repeat and runs it once.
TEST_F(SimDevice, DplRepeatedUpgradeFrameIsRunAgainUnlessRepeatsAreDropped)
{
    struct Case {
        bool dropRepeats;
        std::vector<std::uint32_t> erased;
    };
    const Case cases[] = {
        {false, {0x2000, 0x2000, 0x4000}},
        {true, {0x2000, 0x4000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dropRepeats ? "dropping repeats" : "taking repeats");
        options.startInProgrammer = true;
        options.transport = lbtsim::Transport::Dpl;
        options.dropRepeats = c.dropRepeats;
        make();
        // Prefixes the sequence byte to a programmer request and frames it as an upgrade message.
        auto sequenced = [](std::uint8_t sequence, const Bytes &command) {
            Bytes message{sequence};
            message.insert(message.end(), command.begin(), command.end());
            return Frame(dpl::kTypeUpgrade, message);
        };
        const Bytes erase = sequenced(0, simtest::Erase(0x2000));
        const Bytes answered = send(erase);
        ASSERT_GT(answered.size(), 1u);
        EXPECT_EQ(answered[0], dpl::kAck);
        // The very same frame again, as a host whose ACK came late would send it. It is
        // acknowledged in both modes.
        const Bytes repeat = send(erase);
        ASSERT_FALSE(repeat.empty());
        EXPECT_EQ(repeat[0], dpl::kAck);
        // The device's own reply frame goes out again when it is run again
        // (here queued behind the first, unacknowledged one).
        send({dpl::kAck});
        advance(1s);
        EXPECT_GT(send(sequenced(1, simtest::Erase(0x4000))).size(), 0u);
        advance(2s);

        lbtsim::Report r = device->Report(now);
        // Exactly one repeat arrives in each case; only the dropping mode counts it as dropped.
        EXPECT_EQ(r.dpl.repeatsReceived, 1u);
        EXPECT_EQ(r.dpl.repeatsDropped, c.dropRepeats ? 1u : 0u);
        // Taking repeats, 0x2000 is erased twice and three commands are recorded; dropping, there
        // are two of each.
        EXPECT_EQ(r.sectorsErased, c.erased);
        EXPECT_EQ(r.commands.size(), c.erased.size());
    }
}

TEST_F(SimDevice, NormalFirmwareSendsLogFramesAndIgnoresUpgradeFrames)
{
    options.dlogFrames = 2;
    options.dlogIntervalMs = 50;
    options.streamDelayMs = 100;
    options.ipMessages.push_back({0x83, {0x01, 0xA7, 0x12, 0x00, 0x00}});
    make();
    // The stream starts after streamDelayMs (100 ms): nothing at 50 ms, and the IP message frame
    // by 110 ms.
    EXPECT_TRUE(advance(50ms).empty());
    Bytes ip = advance(60ms);
    EXPECT_EQ(ip, Frame(0x83, {0x01, 0xA7, 0x12, 0x00, 0x00}));
    // The first log frame goes out only once the IP frame has been acknowledged.
    Bytes log0 = send({dpl::kAck});
    ASSERT_GE(log0.size(), 4u + 18u);
    EXPECT_EQ(log0[0], dpl::kTypeDlog);
    EXPECT_EQ(Bytes(log0.begin() + 2, log0.begin() + 8), (Bytes{0x12, 0x34, 0x56, 0x78, 0, 0}));
    send({dpl::kAck});
    // The second log frame waits both for the ACK and for the 50 ms interval.
    Bytes log1 = advance(60ms);
    ASSERT_GE(log1.size(), 8u);
    EXPECT_EQ(log1[7], 1);  // tag 1
    send({dpl::kAck});
    // The normal firmware does not take programmer commands on DPL.
    EXPECT_TRUE(send(Frame(dpl::kTypeUpgrade, {0x00, prg::kCmdPing})).empty());
    // Other frame types are acknowledged.
    EXPECT_EQ(send(Frame(0x81, {1, 2, 3, 4, 5})), Bytes{dpl::kAck});
    // Three messages were sent: the IP frame and both log frames.
    EXPECT_EQ(device->Report(now).dpl.messagesSent, 3u);
}

// --- Report ---------------------------------------------------------------

Bytes InfoBlock()
{
    // A 256-byte block. The signature is in bytes 0 to 8, the version bytes 4 and 2 in bytes 9 and
    // 10, the date text starts at byte 11, and the code version text at byte 128. Bytes 254 and
    // 255 are left for Seal.
    Bytes b(256, 0);
    const Bytes sig{0x49, 0x4E, 0x46, 0x4F, 0x00, 0xE3, 0xE4, 0xEC, 0xE5};
    std::copy(sig.begin(), sig.end(), b.begin());
    b[9] = 4;
    b[10] = 2;
    std::string date = "Mon Jan 02 09:05:07 2023";
    std::copy(date.begin(), date.end(), b.begin() + 11);
    std::string ver = "CP 1.2.3";
    std::copy(ver.begin(), ver.end(), b.begin() + 128);
    return b;
}

void Seal(Bytes &b)
{
    // The wrapping 16-bit sum of bytes 0 to 253 is XORed with 0xAAAA and stored low byte first in
    // bytes 254 and 255.
    std::uint16_t sum = 0;
    for (int k = 0; k < 254; ++k) sum = static_cast<std::uint16_t>(sum + b[k]);
    sum ^= 0xAAAA;
    b[254] = static_cast<std::uint8_t>(sum);
    b[255] = static_cast<std::uint8_t>(sum >> 8);
}

TEST_F(SimDevice, ReportJudgesInfoBlockAtHardwareAddress)
{
    struct Case {
        const char *name;
        std::uint16_t hwid;
        std::uint32_t writeAt;
        int corruptByte;  // after sealing; -1: none
        int versionMinor;
        bool signature, version, checksum;
    };
    // The hardware id picks the address the report checks: 0x008000 for 4000, 0x7FA000 for 4150.
    // Changing byte 5 breaks the signature and the checksum. Byte 20 lies in the date, so only the
    // checksum fails. Minor version 3 is sealed afterwards, so only the version check fails.
    const Case cases[] = {
        {"valid, dual boot", 4000, 0x008000, -1, 2, true, true, true},
        {"valid, top boot", 4150, 0x7FA000, -1, 2, true, true, true},
        {"written at the other address", 4150, 0x008000, -1, 2, false, false, false},
        {"signature byte changed", 4000, 0x008000, 5, 2, false, true, false},
        {"date changed after sealing", 4000, 0x008000, 20, 2, true, true, false},
        {"other programmer version", 4000, 0x008000, -1, 3, true, false, true},
    };
    for (const auto &c : cases) {
        options = lbtsim::Options{};
        options.hardwareId = c.hwid;
        options.eraseMs = 0;
        makeProgrammer();
        Bytes sector(0x2000, 0xFF);
        Bytes block = InfoBlock();
        block[10] = static_cast<std::uint8_t>(c.versionMinor);
        Seal(block);
        // Bit 0x40 is flipped after sealing, so the stored checksum no longer matches.
        if (c.corruptByte >= 0) block[static_cast<std::size_t>(c.corruptByte)] ^= 0x40;
        std::copy(block.begin(), block.end(), sector.begin());
        EXPECT_EQ(programSector(c.writeAt, sector, 0ms), lbtsim::Checksum(sector)) << c.name;
        lbtsim::Report r = device->Report(now);
        EXPECT_EQ(r.infoBlock.signatureOk, c.signature) << c.name;
        EXPECT_EQ(r.infoBlock.versionOk, c.version) << c.name;
        EXPECT_EQ(r.infoBlock.checksumOk, c.checksum) << c.name;
        bool valid = c.signature && c.version && c.checksum;
        // The JSON says valid only when all three checks pass.
        EXPECT_EQ(nlohmann::json::parse(lbtsim::ToJson(r))["info_block"]["valid"], valid) << c.name;
        if (valid) {
            EXPECT_EQ(r.infoBlock.date, "Mon Jan 02 09:05:07 2023");
            EXPECT_EQ(r.infoBlock.codeVersion, "CP 1.2.3");
        }
    }
}

TEST_F(SimDevice, ReportJsonShowsTheGuardOfARefusedCommand)
{
    makeProgrammer();
    EXPECT_EQ(send(simtest::Command(prg::kCmdEraseSect, prg::kEraseGuardSize, prg::kEraseGuardBuff,
                                    0x10000, 0x1234)),
              Bytes{0x15});
    const auto report = nlohmann::json::parse(lbtsim::ToJson(device->Report(now)));
    const auto &command = report["commands"].back();
    // 65536 = 0x10000 and 4660 = 0x1234: the refused command's fields are kept as sent.
    EXPECT_EQ(command["flash_addr"], 65536);
    EXPECT_EQ(command["misc"], 4660);
    EXPECT_EQ(command["outcome"], "refused");
}

TEST_F(SimDevice, ReportJsonListsCommandsInOrder)
{
    options.eraseMs = 0;
    makeProgrammer();
    send({prg::kCmdPing});
    send(simtest::Command(prg::kCmdGetId));
    // 0x7F2000 is an 8 KiB dual-boot sector, filled by one WRITEBUFF.
    programSector(0x7F2000, Bytes(0x2000, 0x11), 0ms);
    send(simtest::Command(0x99));
    const std::string text = lbtsim::ToJson(device->Report(now));
    const auto report = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(report.is_object()) << text;
    EXPECT_EQ(report["hardware_id"], 4000);
    std::vector<std::string> names;
    for (const auto &command : report["commands"]) names.push_back(command["cmd"]);
    // Command names come from the code, and an unknown code appears as hex text.
    EXPECT_EQ(names, (std::vector<std::string>{"PING", "GETID", "ERASESECT", "WRITEBUFF",
                                               "WRITESECT", "0x99"}));
    const auto &erase = report["commands"][2];
    EXPECT_EQ(erase["size"], 42435);
    EXPECT_EQ(erase["buff_addr"], 15525);
    // 8331264 = 0x7F2000.
    EXPECT_EQ(erase["flash_addr"], 8331264);
    // 8192 = 0x2000, one buffer block.
    EXPECT_EQ(report["commands"][3]["size"], 8192);
    EXPECT_EQ(report["commands"][5]["outcome"], "refused");
    EXPECT_EQ(report["sectors_erased"], nlohmann::json::array({8331264}));
    EXPECT_EQ(report["sectors_written"], nlohmann::json::array({8331264}));
    EXPECT_TRUE(report["info_block"].is_object());
    EXPECT_EQ(report["hung_up"], false);
    EXPECT_TRUE(report["flash_dump"].is_null());
}

// Strings in the report are bytes as received: every byte value survives a
// read back, control characters and bytes past ASCII included.
TEST_F(SimDevice, ReportJsonKeepsEveryByteOfItsStrings)
{
    lbtsim::Report r;
    std::string allBytes;
    // Every byte value from 1 to 255.
    for (int b = 1; b < 256; ++b) allBytes += static_cast<char>(b);
    r.atCommands = {allBytes, "AT\r", "\"quoted\" \\"};
    const std::string text = lbtsim::ToJson(r);
    // Bytes of 0x80 and above must appear as escapes, never as raw bytes.
    for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "ASCII only";
    // Each character stands for the byte of its number: decode the UTF-8
    // that the parser gives (at most two bytes per character here).
    const auto report = nlohmann::json::parse(text);
    std::vector<std::string> back;
    for (const auto &string : report["at_commands"]) {
        const std::string utf8 = string.get<std::string>();
        std::string bytes;
        for (std::size_t k = 0; k < utf8.size(); ++k) {
            const auto lead = static_cast<unsigned char>(utf8[k]);
            if (lead < 0x80) {
                bytes += utf8[k];
            } else {
                // Two-byte UTF-8 keeps 5 bits of the lead byte and 6 of the trail. For example, C3
                // A9 gives (0x03 << 6) | 0x29 = 0xE9.
                const auto trail = static_cast<unsigned char>(utf8[++k]);
                bytes += static_cast<char>(((lead & 0x1F) << 6) | (trail & 0x3F));
            }
        }
        back.push_back(bytes);
    }
    EXPECT_EQ(back, r.atCommands);
}

TEST_F(SimDevice, ByteFaultsAndHangup)
{
    options.startInProgrammer = true;
    options.transport = lbtsim::Transport::Direct;
    // Counted from 0: the second outgoing byte is corrupted (low bit flipped) and the third
    // incoming byte is dropped.
    options.corruptions.push_back({lbtsim::Direction::Out, 1});
    options.drops.push_back({lbtsim::Direction::In, 2});
    options.hangupAfter = 4;
    make();
    EXPECT_EQ(send({prg::kCmdPing}), Bytes{prg::kCmdPing});
    EXPECT_EQ(send({prg::kCmdPing}), Bytes{prg::kCmdPing ^ 0x01});
    EXPECT_TRUE(send({prg::kCmdPing}).empty());  // dropped on the way in
    EXPECT_FALSE(device->HangupRequested());
    send({prg::kCmdPing, prg::kCmdPing});
    // Hangup is requested during the two-byte chunk. The report shows 4 bytes in, although 5 were
    // sent.
    EXPECT_TRUE(device->HangupRequested());
    lbtsim::Report r = device->Report(now);
    EXPECT_TRUE(r.hungUp);
    EXPECT_EQ(r.bytesIn, 4u);
}

TEST_F(SimDevice, HostileBytesNeverCrash)
{
    // Random input in every mode, with and without DPL: nothing may break.
    for (lbtsim::Transport t :
         {lbtsim::Transport::Direct, lbtsim::Transport::Dpl, lbtsim::Transport::Auto}) {
        for (bool programmer : {false, true}) {
            options = lbtsim::Options{};
            options.transport = t;
            options.startInProgrammer = programmer;
            options.eraseMs = 1;
            make();
            // A fixed-seed linear congruential step gives the same junk on every run. Bits 16 to
            // 23 of the state make each byte.
            std::uint32_t x = 12345;
            for (int round = 0; round < 200; ++round) {
                Bytes junk(97);
                for (auto &b : junk) {
                    x = x * 1103515245u + 12345u;
                    b = static_cast<std::uint8_t>(x >> 16);
                }
                // Alternates rates so that both the AT path and the wrong-rate path get junk.
                send(junk, round % 2 ? 115200 : 9600);
                advance(3ms);
            }
            // Every byte must be counted in: 200 × 97 = 19400.
            EXPECT_EQ(device->Report(now).bytesIn, 200u * 97u);
        }
    }
}

}  // namespace
