// Faults × phases through the real program: `dunmere -a` against lbtsim
// (pacing the line, and taking repeated DPL frames as a device does), on
// both transports. Each row states the exit status, a log line, an upper
// bound on the time to end, and what the device's flash may show afterwards:
// no flash command after the failure, no valid info block after a failed run.
//
// Not injectable with lbtsim, so not in the table: a device that answers too
// late (to the host it is the same as no answer within the read time-out).
// A corrupted reply-block byte is flipped in bit 0, which the 8-bit slicing of
// the reply block puts into value8, a byte nobody reads: such a row recovers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "prg.h"
#include "sim_report_reader.h"
#include "upgrade_result.h"
#include "whole_run.h"

namespace {

using Result = reliability::WholeRunResult;
using reliability::SimReport;

enum class Expect {
    Fails,            // exit status != 0, flash untouched after the failure
    Recovers,         // the link or the protocol absorbs the fault: a whole upgrade
    Unnoticed,        // the host cannot notice it: reported as success
    UnverifiedWrite,  // the info block was written, only its check failed
    Misplaced,        // reported as success, but a sector went to another address
    // A whole upgrade, but a misdirected erase also erased a sector the
    // image does not use (nobody can tell).
    RecoversStrayErase,
};

struct Row {
    const char *phase;
    const char *fault;
    std::vector<std::string> sim;
    UpgradeResult result;  // and so the exit status
    const char *logLine;
    double maxSeconds;
    unsigned flashCommandsAtMost;  // ERASESECT + WRITESECT up to the failure
    Expect expect = Expect::Fails;
};

// Time bounds, from the time-outs in force with a wide margin. A baud search
// is 8 rates of about 1.3 s; a check's GETID waits 1.2 s for the echo and
// 2.6 s for the reply; a whole run of this image is about 9 s (direct) or
// 15 s (DPL), and a programming command waits up to 18 s for its reply.
constexpr double kBaudSearch = 45.0;
constexpr double kCheck = 20.0;
constexpr double kRun = 75.0;
constexpr double kKillAfter = 150.0;

// Flash commands of a run of the built-in image on hardware 4000: info-block
// erase, then three sectors (erase, write), then the info-block write.
constexpr unsigned kAfterInfoErase = 1;
constexpr unsigned kAfterSector0Erase = 2;
constexpr unsigned kAfterSector0Write = 3;
// Sector 0 written, erased and written again.
constexpr unsigned kAfterSector0Restart = kAfterSector0Write + 2;
constexpr unsigned kWholeRun = 8;

const char *const kFinished = "-----[ Finished Programming ]-----";

// Byte positions with --start-in-programmer on the direct transport.
// Host to device: PING 0, GETID 1-17, PING 18, GETID 19-35, info-block
// ERASESECT 36-52, sector 0 ERASESECT 53-69, its WRITEBUFF 70-9454.
// Device to host: PING 0, GETID 1 + 2-9, PING 10, GETID 11 + 12-19, info-block
// ERASESECT 20 + 21-28, sector 0 ERASESECT 29 + 30-37, WRITEBUFF 38 + 39-46,
// WRITESECT 47 + 48-55.
std::vector<std::string> Prog(std::vector<std::string> more)
{
    more.insert(more.begin(), "--start-in-programmer");
    return more;
}

const std::vector<Row> &DirectRows()
{
    static const std::vector<Row> rows = {
        {"initial ping", "no answer", Prog({"--no-answer", "PING:1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "wrong echo", Prog({"--corrupt-byte", "out:0"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "dropped byte", Prog({"--drop-byte", "in:0"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "hang-up", Prog({"--hangup-after", "1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"baud search",
         "no answer at any rate",
         {"--at-baud", "57600"},
         UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***",
         kBaudSearch,
         0},
        {"baud search",
         "hang-up",
         {"--hangup-after", "2"},
         UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***",
         kBaudSearch,
         0},
        {"IMEI",
         "no IMEI",
         {"--no-imei"},
         UpgradeResult::NoValidImei,
         "Upgrade not permitted for this LBT type",
         kBaudSearch,
         0},
        {"download mode",
         "programmer never answers",
         {"--no-answer", "PING"},
         UpgradeResult::NoAnswer,
         "*** No response from device ***",
         kBaudSearch,
         0},
        {"GETID", "never answered", Prog({"--no-answer", "GETID"}), UpgradeResult::NoHardwareId,
         "*** Failed getting hardware version from LBT ***", kCheck, 0},
        // A GETID that fails once is repeated once the programmer echoes PING.
        {"GETID", "no answer (repeated)", Prog({"--no-answer", "GETID:1"}), UpgradeResult::Success,
         "GETID repeated (1 of 3): no echo", kRun, kWholeRun, Expect::Recovers},
        {"GETID", "wrong echo (repeated)", Prog({"--corrupt-byte", "out:1"}),
         UpgradeResult::Success, "GETID repeated (1 of 3): wrong echo", kRun, kWholeRun,
         Expect::Recovers},
        {"GETID", "dropped reply byte (repeated)", Prog({"--drop-byte", "out:5"}),
         UpgradeResult::Success, "GETID repeated (1 of 3): no reply", kRun, kWholeRun,
         Expect::Recovers},
        {"GETID", "dropped request byte (repeated)", Prog({"--drop-byte", "in:5"}),
         UpgradeResult::Success, "GETID repeated (1 of 3): no echo", kRun, kWholeRun,
         Expect::Recovers},
        {"GETID", "hang-up", Prog({"--hangup-after", "5"}), UpgradeResult::NoHardwareId,
         "*** Failed getting hardware version from LBT ***", kCheck, 0},
        {"GETID", "corrupted reply byte (value8 only)", Prog({"--corrupt-byte", "out:5"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"GETID at the start of programming", "no answer (repeated)",
         Prog({"--no-answer", "GETID:2"}), UpgradeResult::Success, "GETID repeated (1 of 3)", kRun,
         kWholeRun, Expect::Recovers},
        {"info block erase", "never answered", Prog({"--no-answer", "ERASESECT"}),
         UpgradeResult::ProgrammingFailed, "*** Erase command failed 0x0***", kRun,
         kAfterInfoErase + kPrgMostRepeats},
        {"info block erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:1"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "wrong echo (repeated)", Prog({"--corrupt-byte", "out:20"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): wrong echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "dropped reply byte (repeated)", Prog({"--drop-byte", "out:24"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no reply", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "hang-up", Prog({"--hangup-after", "40"}),
         UpgradeResult::ProgrammingFailed, "*** Erase command failed 0x", kRun, kAfterInfoErase},
        {"sector erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:2"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"sector erase", "wrong echo (repeated)", Prog({"--corrupt-byte", "out:29"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): wrong echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"block transfer", "never answered", Prog({"--no-answer", "WRITEBUFF"}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        {"block transfer", "no answer (repeated)", Prog({"--no-answer", "WRITEBUFF:1"}),
         UpgradeResult::Success, "WRITEBUFF in pieces repeated (1 of 1): no echo", kRun, kWholeRun,
         Expect::Recovers},
        {"block transfer", "dropped byte (repeated)", Prog({"--drop-byte", "in:500"}),
         UpgradeResult::Success, "WRITEBUFF in pieces repeated (1 of 1)", kRun, kWholeRun,
         Expect::Recovers},
        {"block transfer", "corrupted byte (repeated)", Prog({"--corrupt-byte", "in:500"}),
         UpgradeResult::Success, "WRITEBUFF in pieces repeated (1 of 1): checksum does not match",
         kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "wrong echo (repeated)", Prog({"--corrupt-byte", "out:38"}),
         UpgradeResult::Success, "WRITEBUFF in pieces repeated (1 of 1): wrong echo", kRun,
         kWholeRun, Expect::Recovers},
        // The device sends the answer to sector 0x10000's first block
        // (answer 13) again 300 ms later, while the next block is on its
        // way: read as that block's answer it would fail its checksum.
        {"block transfer", "repeated reply (skipped)", Prog({"--repeat-reply", "13:300"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "hang-up", Prog({"--hangup-after", "5000"}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        {"sector write", "never answered", Prog({"--no-answer", "WRITESECT"}),
         UpgradeResult::ProgrammingFailed, "*** Write to sector failed***", kRun,
         kAfterSector0Restart},
        // A sector whose write fails is taken again from its erase, once.
        {"sector write", "no answer (sector restarted)", Prog({"--no-answer", "WRITESECT:1"}),
         UpgradeResult::Success, "restarts from its erase: no answer to its write", kRun,
         kWholeRun + 2, Expect::Recovers},
        {"sector write", "wrong echo (sector restarted)", Prog({"--corrupt-byte", "out:47"}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        {"sector write", "wrong reply checksum", Prog({"--bad-checksum", "0"}),
         UpgradeResult::ProgrammingFailed, "*** Invalid checksum ***", kRun, kAfterSector0Restart},
        {"info block write", "no answer (restarted)", Prog({"--no-answer", "WRITESECT:4"}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        // Sector index 4 of hardware 4000 holds the info block.
        {"info block write", "wrong reply checksum", Prog({"--bad-checksum", "4"}),
         UpgradeResult::ProgrammingFailed, "*** Invalid checksum ***", kRun, kWholeRun + 2,
         Expect::UnverifiedWrite},
        {"boot", "lost BOOT (cannot be noticed)", Prog({"--no-answer", "BOOT"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Unnoticed},
        // A corrupted address byte in each command: the device takes the
        // command as it arrives (no check covers a bare command), and only
        // the sector checksum can tell. Bit 14 of flash_addr travels in
        // bit 1 of the request's 15th wire byte, bit 13 of buff_addr in bit 4
        // of its 6th.
        {"GETID address field", "bit flipped (the device ignores it)",
         Prog({"--flip-bit", "in:34:1"}), UpgradeResult::Success, kFinished, kRun, kWholeRun,
         Expect::Recovers},
        // The sector checksum catches each, and the sector is taken again
        // from its erase.
        {"info block erase address", "0x8000 becomes 0xC000 (restarted)",
         Prog({"--flip-bit", "in:51:1"}), UpgradeResult::Success, "restarts from its erase", kRun,
         kWholeRun + 2, Expect::RecoversStrayErase},
        {"sector erase address", "0x0000 becomes 0x4000 (restarted)",
         Prog({"--flip-bit", "in:68:1"}), UpgradeResult::Success, "restarts from its erase", kRun,
         kWholeRun + 2, Expect::RecoversStrayErase},
        {"block transfer buffer address", "0x0000 becomes 0x2000 (restarted)",
         Prog({"--flip-bit", "in:76:4"}), UpgradeResult::Success, "restarts from its erase", kRun,
         kWholeRun + 2, Expect::Recovers},
        {"sector write address", "0x0000 becomes 0x4000, not erased (restarted)",
         Prog({"--flip-bit", "in:9470:1"}), UpgradeResult::Success, "restarts from its erase", kRun,
         kWholeRun + 2, Expect::Recovers},
        // Out of the host's reach: on an erased device the misdirected
        // write reads back right, and the sector lands at the wrong address.
        {"sector write address", "0x0000 becomes 0x4000 (erased flash: cannot be noticed)",
         Prog({"--flip-bit", "in:9470:1", "--flash-fill", "255"}), UpgradeResult::Success,
         kFinished, kRun, kWholeRun, Expect::Misplaced},
    };
    return rows;
}

// DPL: intact host frames, 1-based: PING 1, GETID 2, PING 3, GETID 4,
// info-block ERASESECT 5, sector 0 ERASESECT 6, its WRITEBUFF from 7 on.
const std::vector<Row> &DplRows()
{
    static const std::vector<Row> rows = {
        {"initial ping", "no answer", Prog({"--no-answer", "PING:1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "NAK storm", Prog({"--nak-storm", "3@1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"GETID", "never answered", Prog({"--no-answer", "GETID"}), UpgradeResult::NoHardwareId,
         "*** Failed getting hardware version from LBT ***", kCheck, 0},
        {"GETID", "no answer (repeated)", Prog({"--no-answer", "GETID:1"}), UpgradeResult::Success,
         "GETID repeated (1 of 3): no echo", kRun, kWholeRun, Expect::Recovers},
        {"GETID", "unacknowledged frame (repeated)", Prog({"--nak-storm", "3@2"}),
         UpgradeResult::Success, "GETID repeated (1 of 3): not sent", kRun, kWholeRun,
         Expect::Recovers},
        // The host's ACK of the first GETID answer is damaged: the device
        // sends that answer again while the second check waits for PING's
        // echo. It is passed over, not taken for a wrong echo.
        {"second check", "stale GETID answer", Prog({"--corrupt-byte", "in:29"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"info block erase", "never answered", Prog({"--no-answer", "ERASESECT"}),
         UpgradeResult::ProgrammingFailed, "*** Erase command failed 0x0***", kRun,
         kAfterInfoErase + kPrgMostRepeats},
        {"info block erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:1"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "unacknowledged frame (repeated)", Prog({"--nak-storm", "3@5"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): not sent", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"sector erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:2"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"block transfer", "NAK storm (repeated)", Prog({"--nak-storm", "3@10"}),
         UpgradeResult::Success, "WRITEBUFF repeated (1 of 3): not sent", kRun, kWholeRun,
         Expect::Recovers},
        {"block transfer", "endless NAK storm", Prog({"--nak-storm", "0@10"}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        // The device acknowledges the first WRITEBUFF frame 300 ms late: the
        // host must not send it again, since the device would run it twice.
        {"block transfer", "late ACK", Prog({"--late-ack", "7:300"}), UpgradeResult::Success,
         kFinished, kRun, kWholeRun, Expect::Recovers},
        // The device sends its first WRITEBUFF answer again, as after a late
        // ACK of the host: the copy is passed over.
        {"block transfer", "repeated reply (skipped)", Prog({"--repeat-reply", "7:250"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "hang-up", Prog({"--hangup-after", "3000"}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        {"sector write", "wrong reply checksum", Prog({"--bad-checksum", "0"}),
         UpgradeResult::ProgrammingFailed, "*** Invalid checksum ***", kRun, kAfterSector0Restart},
        {"info block write", "no answer (restarted)", Prog({"--no-answer", "WRITESECT:4"}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        {"block transfer", "two NAKs (repeated)", Prog({"--nak-storm", "2@10"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "dropped byte (NAK, repeated)", Prog({"--drop-byte", "in:500"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"reply", "corrupted device frame (repeated)", Prog({"--corrupt-byte", "out:30"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"boot", "lost BOOT (cannot be noticed)", Prog({"--no-answer", "BOOT"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Unnoticed},
        // The same address bits as on the direct transport, flipped inside
        // the frames: the frame check catches each, the frame goes again.
        // Host to device: PING 0-5, ACK 6, GETID 7-28, ACK 29, PING 30-35,
        // ACK 36, GETID 37-58, ACK 59, info-block ERASESECT 60-81, ACK 82,
        // sector 0 ERASESECT 83-104, ACK 105, WRITEBUFF from 106 on (the
        // request block starts 4 bytes into its frame); sector 0's WRITESECT
        // frame starts at 10010. An ACK may go out after the next frame
        // instead of before it: the flipped bytes lie inside their request,
        // one byte either way.
        {"GETID address field", "bit flipped (frame repeated)", Prog({"--flip-bit", "in:25:1"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"info block erase address", "bit flipped (frame repeated)",
         Prog({"--flip-bit", "in:78:1"}), UpgradeResult::Success, kFinished, kRun, kWholeRun,
         Expect::Recovers},
        {"sector erase address", "bit flipped (frame repeated)", Prog({"--flip-bit", "in:101:1"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer buffer address", "bit flipped (frame repeated)",
         Prog({"--flip-bit", "in:115:4"}), UpgradeResult::Success, kFinished, kRun, kWholeRun,
         Expect::Recovers},
        {"sector write address", "bit flipped (frame repeated)",
         Prog({"--flip-bit", "in:10028:1", "--flash-fill", "255"}), UpgradeResult::Success,
         kFinished, kRun, kWholeRun, Expect::Recovers},
    };
    return rows;
}

Result RunRow(const Row &row, bool dpl)
{
    reliability::WholeRun setup;
    setup.dpl = dpl;
    setup.baud = std::nullopt;
    setup.simOptions = row.sim;
    // A run that recovers is judged by the whole flash.
    setup.compareFlash = row.expect == Expect::Recovers || row.expect == Expect::RecoversStrayErase;
    setup.killAfterSeconds = kKillAfter;
    return reliability::RunWholeUpgrade(setup);
}

// The rows wait on time-outs most of their time, so direct-transport rows
// run two side by side. DPL rows run one at a time: an ACK held up past its
// wait on a busy machine makes the sender repeat a frame the other side
// already took, and neither end can tell a repeat (frames carry no number):
// the simulated device, like a real one, runs a repeated command again, and a
// reply taken twice fails a run that should have succeeded.
std::vector<Result> RunAll(const std::vector<Row> &rows, bool dpl)
{
    std::vector<Result> results(rows.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t k = next++; k < rows.size(); k = next++) results[k] = RunRow(rows[k], dpl);
    };
    if (dpl) {
        worker();
        return results;
    }
    std::thread second(worker);
    worker();
    second.join();
    return results;
}

bool EveryErasedSectorWritten(const SimReport &r)
{
    return std::all_of(r.sectorsErased.begin(), r.sectorsErased.end(), [&](std::uint32_t s) {
        return std::find(r.sectorsWritten.begin(), r.sectorsWritten.end(), s) !=
               r.sectorsWritten.end();
    });
}

void Judge(const Row &row, const Result &r)
{
    SCOPED_TRACE(std::string(row.phase) + " / " + row.fault);
    ASSERT_TRUE(r.simStarted);
    ASSERT_FALSE(r.run.timedOut) << "dunmere did not end";
    // A frame the device saw twice (a late ACK on a busy machine) runs its
    // command twice and shifts every reply after it.
    EXPECT_EQ(r.run.status, ExitStatusOf(row.result))
        << "frames repeated by the host: " << r.report.repeatsReceived << "\n"
        << r.log;
    EXPECT_NE(r.log.find(row.logLine), std::string::npos) << r.log;
    EXPECT_LE(r.run.seconds, row.maxSeconds);
    // Waiting is sleeping: a busy loop would spend its whole wait on a core.
    EXPECT_LT(r.run.cpuSeconds, 2.0 + 0.25 * r.run.seconds) << "wall " << r.run.seconds;
    ASSERT_TRUE(r.report.read);
    EXPECT_EQ(r.report.hungUp, std::string_view(row.fault) == "hang-up");
    EXPECT_LE(r.report.FlashCommands(), row.flashCommandsAtMost);
    switch (row.expect) {
        case Expect::Fails:
            EXPECT_EQ(r.report.boots, 0u);
            EXPECT_FALSE(r.report.infoBlockValid);
            EXPECT_EQ(r.log.find("LBT booted."), std::string::npos);
            break;
        case Expect::UnverifiedWrite:
            EXPECT_EQ(r.report.boots, 0u);
            break;
        case Expect::Recovers:
            EXPECT_EQ(r.report.boots, 1u);
            EXPECT_TRUE(r.report.infoBlockValid);
            EXPECT_GE(r.report.FlashCommands(), kWholeRun);
            EXPECT_TRUE(EveryErasedSectorWritten(r.report));
            EXPECT_EQ(r.flashMismatch, "");
            break;
        case Expect::RecoversStrayErase:
            EXPECT_EQ(r.report.boots, 1u);
            EXPECT_TRUE(r.report.infoBlockValid);
            EXPECT_EQ(r.flashMismatch, "");
            EXPECT_FALSE(EveryErasedSectorWritten(r.report));
            break;
        case Expect::Unnoticed:
            EXPECT_EQ(r.report.boots, 0u);
            EXPECT_TRUE(r.report.infoBlockValid);
            break;
        case Expect::Misplaced:
            EXPECT_EQ(r.report.boots, 1u);
            EXPECT_TRUE(r.report.infoBlockValid);
            EXPECT_FALSE(EveryErasedSectorWritten(r.report)) << "a sector was written elsewhere";
            break;
    }
}

TEST(FaultMatrix, DirectTransport)
{
    const std::vector<Result> results = RunAll(DirectRows(), false);
    for (std::size_t k = 0; k < results.size(); ++k) Judge(DirectRows()[k], results[k]);
}

TEST(FaultMatrix, DplTransport)
{
    const std::vector<Result> results = RunAll(DplRows(), true);
    for (std::size_t k = 0; k < results.size(); ++k) Judge(DplRows()[k], results[k]);
}

}  // namespace
