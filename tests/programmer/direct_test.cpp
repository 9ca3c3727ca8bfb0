#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fake_lbt.h"
#include "prg.h"
#include "prg_wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class PrgDirect : public ::testing::Test {
   protected:
    void SetUp() override
    {
        fake::Reset(false);
        Prg_SetPort(5);
        ASSERT_EQ(Prg_SetTransport(0), 1);
    }
    void TearDown() override { EXPECT_EQ(fake::Device().wrongPortCalls, 0); }
    fake::Lbt &dev = fake::Device();
};

TEST_F(PrgDirect, SetTransportSwitchesUpgradeAcceptanceOffAndPassesItsResult)
{
    ASSERT_EQ(dev.ackResponses.size(), 1u);
    EXPECT_EQ(dev.ackResponses[0], (std::pair<std::uint8_t, int>{5, 0}));
    dev.ackResult = 0;
    EXPECT_EQ(Prg_SetTransport(0), 0);
}

TEST_F(PrgDirect, PingWritesOneByteAfterPurgeAndNeedsItsEcho)
{
    struct Case {
        const char *name;
        fake::Answer answer;
        int expected;
    } cases[] = {
        {"echo", fake::Answer{}, 1},
        {"wrong echo", fake::Echo(0x81), 0},
        {"silent", fake::Silent(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset(false);
        dev.input = {0x80, 0x80};  // stale bytes that must not count as the echo
        dev.answers[0x80] = c.answer;
        EXPECT_EQ(Prg_Ping(), c.expected);
        ASSERT_EQ(dev.writes.size(), 1u);
        EXPECT_EQ(dev.writes[0], Bytes{0x80});
        EXPECT_EQ(dev.purges, 1);
    }
}

TEST_F(PrgDirect, GetIdSendsZeroRequestAndDecodesTheId)
{
    dev.answers[0x83].value16 = 4000;
    std::uint16_t id = 0;
    ASSERT_EQ(Prg_GetId(&id), 1);
    EXPECT_EQ(id, 4000);
    ASSERT_EQ(dev.writes.size(), 2u);
    EXPECT_EQ(dev.writes[0], Bytes{0x83});
    EXPECT_EQ(dev.writes[1], Bytes(16, 0x00));

    // The literal answer of the protocol description.
    fake::Reset(false);
    dev.answers[0x83].raw = {0x83, 0x02, 0x02, 0x02, 0x02, 0x00, 0x04, 0x00, 0x04};
    id = 0;
    ASSERT_EQ(Prg_GetId(&id), 1);
    EXPECT_EQ(id, 4000);
    EXPECT_EQ(Prg_GetId(nullptr), 1) << "the output is optional";
}

TEST_F(PrgDirect, GetIdFailsWithoutReplyBlockOrOnWrongEcho)
{
    const fake::Answer answers[] = {fake::NoReply(), fake::Echo(0x80), fake::Silent()};
    for (const auto &a : answers) {
        fake::Reset(false);
        dev.answers[0x83] = a;
        std::uint16_t id = 1234;
        EXPECT_EQ(Prg_GetId(&id), 0);
        EXPECT_EQ(id, 1234) << "untouched on failure";
    }
}

// An 8 KiB transfer goes out in pieces, each a command of its own at its
// offset in the buffer: the device's plain sum of bytes would miss two
// flipped bits that cancel, and such a pair within one short piece is rare.
// No serial write is longer than 256 bytes; after a command's code no byte
// has its top bit set.
TEST_F(PrgDirect, WriteBuffOf8192BytesGoesOutInPieces)
{
    Bytes data(8192);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + (i >> 8));
    ASSERT_EQ(Prg_WriteBuff(8192, 0x4000, data.data()), 1);

    ASSERT_EQ(dev.commands.size(), 20u);
    Bytes received;
    for (std::size_t k = 0; k < dev.commands.size(); ++k) {
        const auto &c = dev.commands[k];
        EXPECT_EQ(c.code, 0x85);
        EXPECT_EQ(c.size, k < 19 ? kPrgWriteBuffPiece : 8192 - 19 * kPrgWriteBuffPiece);
        EXPECT_EQ(c.buffAddr, 0x4000 + k * kPrgWriteBuffPiece);
        received.insert(received.end(), c.data.begin(), c.data.end());
    }
    EXPECT_EQ(received, data);

    std::size_t wire = 0;
    for (const auto &w : dev.writes) {
        wire += w.size();
        EXPECT_LE(w.size(), 256u);
        if (w.size() > 1) {
            for (const std::uint8_t b : w) ASSERT_EQ(b & 0x80, 0);
        }
    }
    // Per piece its code and request block, and 8 wire bytes per 7 data bytes.
    EXPECT_EQ(wire, 20 * (1 + 16) + 19 * (61 * 8) + 12 * 8);
}

TEST_F(PrgDirect, WriteBuffOfEightBytesSendsTwoGroupsWithFiller)
{
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Prg_WriteBuff(8, 0, data.data()), 1);
    ASSERT_EQ(dev.writes.size(), 3u);
    EXPECT_EQ(dev.writes[2].size(), 16u);
    EXPECT_EQ(dev.commands[0].data, data);
    EXPECT_EQ(dev.commands[0].filler.size(), 6u);
}

TEST_F(PrgDirect, WriteBuffFailsOnAChecksumOneBitOff)
{
    const Bytes data(100, 0x42);
    for (std::uint32_t bit : {0u, 7u, 31u}) {
        fake::Reset(false);
        dev.answers[0x85].flipValue32 = 1u << bit;
        EXPECT_EQ(Prg_WriteBuff(100, 0, data.data()), 0) << "bit " << bit;
    }
}

TEST_F(PrgDirect, EraseSectSendsGuardsAndHandsBackTheEcho)
{
    struct Case {
        const char *name;
        fake::Answer answer;
        int result;
        int echo;
    } cases[] = {
        {"accepted", fake::Answer{}, 1, 0x8C},
        {"refused", fake::Echo(0x15), 0, 0x15},
        {"silent", fake::Silent(), 0, 0},
        {"echo without reply", fake::NoReply(), 0, 0x8C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset(false);
        dev.answers[0x8C] = c.answer;
        int echo = -1;
        EXPECT_EQ(Prg_EraseSect(0x7F2000, &echo), c.result);
        EXPECT_EQ(echo, c.echo);
        // A failed erase is repeated, each time after a PING.
        ASSERT_EQ(dev.commands.size(), c.result ? 1u : 1u + 2u * kPrgMostRepeats);
        EXPECT_EQ(dev.commands[0].flashAddr, 0x7F2000u);
        EXPECT_EQ(dev.commands[0].size, prg::kEraseGuardSize);
        EXPECT_EQ(dev.commands[0].buffAddr, prg::kEraseGuardBuff);
        EXPECT_EQ(dev.commands[0].misc, prg::kEraseGuardMisc);
    }
    fake::Reset(false);
    dev.answers[0x80] = fake::Silent();
    dev.failWriteAt = 0;
    int echo = -1;
    EXPECT_EQ(Prg_EraseSect(0, &echo), 0);
    EXPECT_EQ(echo, 0) << "failed before its echo";
}

TEST_F(PrgDirect, WriteSectSendsItsFieldsAndReturnsTheDeviceChecksum)
{
    dev.answers[0x8F].value32 = 0xAAB54AAA;
    std::uint32_t sum = 0;
    ASSERT_EQ(Prg_WriteSect(0x10000, 0, 0x020000, &sum), 1);
    EXPECT_EQ(sum, 0xAAB54AAAu);
    ASSERT_EQ(dev.commands.size(), 1u);
    EXPECT_EQ(dev.commands[0].size, 0x10000u);
    EXPECT_EQ(dev.commands[0].buffAddr, 0u);
    EXPECT_EQ(dev.commands[0].flashAddr, 0x020000u);
    EXPECT_EQ(dev.commands[0].misc, prg::kWriteGuardMisc);

    dev.answers[0x8F].echo = 0x85;
    sum = 7;
    EXPECT_EQ(Prg_WriteSect(0x2000, 0, 0, &sum), 0);
    EXPECT_EQ(sum, 7u);
}

TEST_F(PrgDirect, BootReadsNothingAndSucceedsWithoutAnswer)
{
    EXPECT_EQ(Prg_Boot(), 1);
    EXPECT_EQ(dev.reads, 0);
    ASSERT_EQ(dev.writes.size(), 2u);
    EXPECT_EQ(dev.writes[0], Bytes{0xC6});
    EXPECT_EQ(dev.writes[1], Bytes(16, 0));

    fake::Reset(false);
    dev.failWriteAt = 1;
    EXPECT_EQ(Prg_Boot(), 0) << "a failed write is a failed boot";
}

// A failed write ends the exchange there: the next write is the PING that
// puts the programmer back in step before the command goes again.
TEST_F(PrgDirect, AnyFailedWriteFailsTheExchangeAndStopsSending)
{
    const Bytes data(8192, 0x11);
    // A piece is four writes: code, request block, two of data. Only a
    // command that never reached the device (its code's write failed) leaves
    // this scripted one in step (it takes a PING inside a command as more
    // of it).
    const struct {
        int at;
        int result;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {20, 1}, {38, 0}};
    for (const auto [at, result] : cases) {
        SCOPED_TRACE(at);
        fake::Reset(false);
        dev.failWriteAt = at;
        EXPECT_EQ(Prg_WriteBuff(8192, 0, data.data()), result);
        ASSERT_GT(dev.writes.size(), std::size_t(at + 1));
        EXPECT_EQ(dev.writes[std::size_t(at) + 1], Bytes{0x80});
    }
}

}  // namespace
