#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "fake_lbt.h"
#include "prg.h"
#include "prg_transport.h"
#include "prg_wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class PrgDpl : public ::testing::Test {
   protected:
    void SetUp() override
    {
        fake::Reset(true);
        prg::DplResetForTest();
        Prg_SetPort(5);
        ASSERT_EQ(Prg_SetTransport(1), 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(fake::Device().wrongPortCalls, 0);
        EXPECT_EQ(prg::DplQueued(), 0u) << "nothing may stay queued after a command";
    }
    static std::vector<std::size_t> MessageSizes()
    {
        std::vector<std::size_t> sizes;
        for (const auto &m : fake::Device().messages) sizes.push_back(m.size());
        return sizes;
    }
    fake::Lbt &dev = fake::Device();
};

TEST_F(PrgDpl, SetTransportSwitchesUpgradeAcceptanceOn)
{
    ASSERT_EQ(dev.ackResponses.size(), 1u);
    EXPECT_EQ(dev.ackResponses[0], (std::pair<std::uint8_t, int>{5, 1}));
}

TEST_F(PrgDpl, PingCarriesSequenceNumberThatWrapsAfter255)
{
    for (int i = 0; i < 257; ++i) ASSERT_EQ(Prg_Ping(), 1) << "ping " << i;
    ASSERT_EQ(dev.messages.size(), 257u);
    EXPECT_EQ(dev.messages[0], (Bytes{0x00, 0x80}));
    EXPECT_EQ(dev.messages[1], (Bytes{0x01, 0x80}));
    EXPECT_EQ(dev.messages[255], (Bytes{0xFF, 0x80}));
    EXPECT_EQ(dev.messages[256], (Bytes{0x00, 0x80}));
    EXPECT_EQ(dev.purges, 0) << "the serial port is not touched";
}

TEST_F(PrgDpl, SequenceAdvancesOncePerCommandWhateverItsOutcome)
{
    dev.answers[0x83].silent = true;
    dev.answerByIndex[1] = fake::Echo(0x15);
    const Bytes data(10, 1);
    Prg_Ping();                         // 0, ok
    Prg_EraseSect(0, nullptr);          // 1, wrong echo; 2 PING, 3 repeated, ok
    Prg_WriteBuff(10, 0, data.data());  // 4, ok
    ASSERT_EQ(dev.commands.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(dev.commands[std::size_t(k)].sequence, k);
    EXPECT_EQ(prg::DplNextSequence(), 5);
}

TEST_F(PrgDpl, A427ByteTransferIsOneCommandInTwoMessages)
{
    Bytes data(427);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i);
    ASSERT_EQ(Prg_WriteBuff(427, 0x100, data.data()), 1);
    EXPECT_EQ(MessageSizes(), (std::vector<std::size_t>{255, 251}));
    ASSERT_EQ(dev.commands.size(), 1u);
    EXPECT_EQ(dev.commands[0].data, data);
    EXPECT_EQ(dev.commands[0].buffAddr, 0x100u);
}

TEST_F(PrgDpl, LargerTransfersAreSplitIntoVerifiedCommandsWithAdvancingOffsets)
{
    struct Case {
        std::uint32_t size;
        std::vector<std::uint32_t> pieces;
    } cases[] = {
        {428, {427, 1}}, {854, {427, 427}}, {8192, {}},  // 19 of 427 and one of 79
    };
    cases[2].pieces.assign(19, 427);
    cases[2].pieces.push_back(8192 - 19 * 427);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        fake::Reset(true);
        Bytes data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 13 + (i >> 9));
        ASSERT_EQ(Prg_WriteBuff(c.size, 0x2000, data.data()), 1);
        ASSERT_EQ(dev.commands.size(), c.pieces.size());
        std::uint32_t offset = 0;
        Bytes joined;
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            EXPECT_EQ(dev.commands[k].code, 0x85);
            EXPECT_EQ(dev.commands[k].size, c.pieces[k]);
            EXPECT_EQ(dev.commands[k].buffAddr, 0x2000 + offset);
            joined.insert(joined.end(), dev.commands[k].data.begin(), dev.commands[k].data.end());
            offset += c.pieces[k];
        }
        EXPECT_EQ(joined, data);
        for (const auto &m : dev.messages) EXPECT_LE(m.size(), 255u);
    }
}

// A piece whose checksum is wrong once is sent again after PING; one that
// stays wrong ends the transfer there.
TEST_F(PrgDpl, ASplitTransferRepeatsThePieceWhoseChecksumIsWrong)
{
    const Bytes data(8192, 0x3C);
    dev.answerByIndex[2] = fake::Flip(0x100);
    EXPECT_EQ(Prg_WriteBuff(8192, 0, data.data()), 1);
    ASSERT_EQ(dev.commands.size(), 20u + 2u);
    EXPECT_EQ(dev.commands[3].code, 0x80);
    EXPECT_EQ(dev.commands[4].buffAddr, dev.commands[2].buffAddr);

    fake::Reset(true);
    dev.answers[0x85] = fake::Flip(0x100);
    EXPECT_EQ(Prg_WriteBuff(8192, 0, data.data()), 0);
    EXPECT_EQ(dev.commands.size(), 1u + 2u * kPrgMostRepeats)
        << "nothing sent after the failed piece";
}

TEST_F(PrgDpl, ReplySplitOverMessagesReadsLikeOne)
{
    const std::vector<std::vector<std::size_t>> splits{
        {}, {1}, {1, 8}, {1, 3, 5}, {2, 7}, {1, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (const auto &split : splits) {
        SCOPED_TRACE(::testing::PrintToString(split));
        fake::Reset(true);
        dev.replySplit = split;
        dev.answers[0x83].value16 = 4150;
        std::uint16_t id = 0;
        ASSERT_EQ(Prg_GetId(&id), 1);
        EXPECT_EQ(id, 4150);
    }
}

namespace {
long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}
}  // namespace

TEST_F(PrgDpl, MissingAnswerIsAwaitedAsLongAsTheDirectTransportsRead)
{
    // Under Com_Open's time-outs a direct read of the echo gives up after
    // 200 ms per byte + 1000 ms; a count of 1000 1-ms polls gave up sooner
    // or much later depending on the system's sleep granularity.
    dev.answers[0x80].silent = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Prg_Ping(), 0);
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 1200);
    EXPECT_LE(ms, 10000);
    EXPECT_LT(dev.polls, 1300) << "the ring is polled with pauses, not in a spin";
}

TEST_F(PrgDpl, SlowAnswerWithinTheProgrammingTimeoutIsTaken)
{
    // During programming the read time-out is 2000 ms: the direct transport
    // waits 4000 ms for the echo. A WRITESECT answered after 1.5 s failed on
    // this transport alone.
    ASSERT_EQ(Prg_SetReadTimeout(2000), 1);
    EXPECT_EQ(dev.readTimeouts, (std::vector<std::uint32_t>{2000}));
    dev.answers[0x8F].value32 = 0x12345678;
    dev.answers[0x8F].delayMs = 1500;
    std::uint32_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Prg_WriteSect(0x2000, 0, 0x20000, &sum), 1);
    EXPECT_GE(MsSince(start), 1500);
    EXPECT_EQ(sum, 0x12345678u);
    // A new connection starts again from Com_Open's time-outs.
    Prg_SetPort(5);
    dev.answers[0x83].delayMs = 1500;
    std::uint16_t id = 0;
    EXPECT_EQ(Prg_GetId(&id), 0);
}

TEST_F(PrgDpl, FailedSendEmptiesTheQueueSoTheNextCommandGoesOutAlone)
{
    const Bytes data(427, 0x77);
    dev.failSendAt = 0;
    // The rest is not sent after the failure: the PING that puts the
    // programmer back in step goes out alone, then the command again.
    EXPECT_EQ(Prg_WriteBuff(427, 0, data.data()), 1);
    ASSERT_EQ(dev.messages.size(), 4u);
    EXPECT_EQ(dev.messages[1], (Bytes{0x01, 0x80}));
    EXPECT_EQ(dev.messages[2].size(), 255u);
    EXPECT_EQ(dev.messages[2][0], 0x02);
}

TEST_F(PrgDpl, StaleInputIsNeverTakenAsTheNextReply)
{
    // A wrong echo followed by its reply block: the reply bytes stay behind
    // in the incoming buffer.
    dev.answers[0x8C] = fake::Echo(0x8D);
    int echo = 0;
    EXPECT_EQ(Prg_EraseSect(0x10000, &echo), 0);
    EXPECT_EQ(echo, 0x8D);
    // And messages from nobody knows when wait in the channel's ring.
    dev.upgradeRing.push_back({0x83, 0x01});
    dev.upgradeRing.push_back(Bytes(9, 0x83));
    dev.answers.clear();
    dev.answers[0x83].value16 = 4001;
    std::uint16_t id = 0;
    ASSERT_EQ(Prg_GetId(&id), 1);
    EXPECT_EQ(id, 4001);
}

TEST_F(PrgDpl, AMessageLargerThanTheFreeRoomFailsTheRead)
{
    // The echo arrives with four bytes of the reply; the next message must
    // fit in the 511 - 4 bytes left.
    const Bytes reply = fake::Encode7({0, 0x0F, 0xA0, 0, 0, 0, 0});
    for (std::size_t padding : {std::size_t(503), std::size_t(506)}) {
        SCOPED_TRACE(padding);
        fake::Reset(true);
        Bytes raw(1 + reply.size() + padding, 0x00);
        raw[0] = 0x83;
        std::copy(reply.begin(), reply.end(), raw.begin() + 1);
        dev.answers[0x83] = fake::Raw(raw);
        dev.replySplit = {5};
        std::uint16_t id = 0;
        EXPECT_EQ(Prg_GetId(&id), padding == 503 ? 1 : 0);
        EXPECT_EQ(id, padding == 503 ? 4000 : 0);
    }
}

TEST_F(PrgDpl, BootIsSentAndNothingIsRead)
{
    EXPECT_EQ(Prg_Boot(), 1);
    EXPECT_EQ(dev.polls, 1) << "only the discard of stale input";
    ASSERT_EQ(dev.commands.size(), 1u);
    EXPECT_EQ(dev.commands[0].code, 0xC6);
    dev.failSendAt = 1;
    EXPECT_EQ(Prg_Boot(), 0);
}

}  // namespace
