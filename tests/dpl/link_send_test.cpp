// Sending on the DPL link: wire bytes, acknowledgement and repetition.

#include <atomic>
#include <cstdint>
#include <thread>

#include "link_fixture.h"

namespace dpltest {
namespace {

using SendLinkTest = LinkTest;

TEST_F(SendLinkTest, AbcOnTheWire)
{
    Open();
    const Bytes abc{'a', 'b', 'c'};
    ASSERT_EQ(Dpl_UpgradeSendMsg(port_, 3, abc.data()), 1);
    const Bytes expected{0x05, 0x03, 0x61, 0x62, 0x63, 0x66, 0x03};
    const Bytes got = peer_.received();
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 7), expected);
    EXPECT_EQ(Stats(port_).txAcked, 1u);
}

// Every channel's send function, with lengths around the piece size.
TEST_F(SendLinkTest, MessagesAreCutIntoAcknowledgedFrames)
{
    using SendFn = int (*)(std::uint8_t, std::uint16_t, const std::uint8_t *);
    struct Case {
        SendFn send;
        std::uint8_t type;
        std::size_t length;
    };
    const Case cases[] = {
        {Dpl_UpgradeSendMsg, 0x05, 255}, {Dpl_DlogSendMsg, 0x01, 256}, {Dpl_TpiSendMsg, 0x02, 510},
        {Dpl_DatafaxSendMsg, 0x04, 300}, {Dpl_StdioSendMsg, 0x07, 1},
    };
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // An ACK that reached the link late makes it repeat the frame before
        // the send returns: let the repeat arrive before clearing.
        for (std::size_t seen = SIZE_MAX; seen != peer_.frames().size();) {
            seen = peer_.frames().size();
            std::this_thread::sleep_for(150ms);
        }
        peer_.ClearReceived();
        const Bytes msg = Pattern(c.length, static_cast<std::uint8_t>(c.length));
        const Dpl_Stats before = Stats(port_);
        ASSERT_EQ(c.send(port_, static_cast<std::uint16_t>(msg.size()), msg.data()), 1);
        EXPECT_EQ(Distinct(peer_.frames()), FramesOf(c.type, msg));
        EXPECT_EQ(Stats(port_).txAcked - before.txAcked, dpl::FrameCount(c.length));
    }
}

TEST_F(SendLinkTest, RefusedSendsPutNothingOnTheLine)
{
    const Bytes one{0x42};
    EXPECT_EQ(Dpl_UpgradeSendMsg(port_, 1, one.data()), 0) << "link not open";
    Open();
    EXPECT_EQ(Dpl_UpgradeSendMsg(port_, 0, one.data()), 0);
    EXPECT_EQ(Dpl_UpgradeSendMsg(port_, 1, nullptr), 0);
    EXPECT_EQ(Dpl_IpSendMsg(port_, 0, 1, one.data()), 0);
    EXPECT_EQ(Dpl_IpSendMsg(port_, 8, 1, one.data()), 0);
    EXPECT_EQ(Dpl_DlogSendMsg(40, 1, one.data()), 0);
    // Longer than a receiver can join: refused whole rather than delivered
    // without its head.
    const Bytes big = Pattern(1000);
    for (std::uint16_t length : {511, 765, 1000}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Dpl_TpiSendMsg(port_, length, big.data()), 0);
        EXPECT_EQ(Dpl_IpSendMsg(port_, 1, length, big.data()), 0);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(peer_.received().empty());
}

TEST_F(SendLinkTest, IpSubChannelSetsTheType)
{
    Open();
    const Bytes msg = Pattern(10);
    ASSERT_EQ(Dpl_IpSendMsg(port_, 3, 10, msg.data()), 1);
    EXPECT_EQ(Distinct(peer_.frames()), FramesOf(0x83, msg));
}

// The peer's answer decides the result and the counters: without an ACK the
// sender repeats its frame after each 100 ms wait, three attempts in all; a
// NAK does not cut the wait short.
TEST_F(SendLinkTest, AnswersTable)
{
    struct Case {
        DplPeer::Answer answer;
        int result;
        std::uint32_t acked, timeouts, failed, naks;
        std::size_t framesSeen;
    };
    const Case cases[] = {
        {DplPeer::Answer::Ignore, 0, 0, 3, 1, 0, 3},
        {DplPeer::Answer::Nak, 0, 0, 3, 1, 3, 3},
    };
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        peer_.SetAnswer(c.answer);
        peer_.ClearReceived();
        const Dpl_Stats before = Stats(port_);
        const Bytes msg = Pattern(300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Dpl_UpgradeSendMsg(port_, 300, msg.data()), c.result);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 250ms);
        EXPECT_LE(took, 3000ms);
        // Let the last NAK be counted, however late the receiver gets to it.
        std::this_thread::sleep_for(150ms);
        for (int i = 0; i < 300 && Stats(port_).rxNaks - before.rxNaks < c.naks; ++i)
            std::this_thread::sleep_for(10ms);
        const Dpl_Stats after = Stats(port_);
        EXPECT_EQ(after.txAcked - before.txAcked, c.acked);
        EXPECT_EQ(after.txAckTimeouts - before.txAckTimeouts, c.timeouts);
        EXPECT_EQ(after.txFailed - before.txFailed, c.failed);
        EXPECT_EQ(after.rxNaks - before.rxNaks, c.naks);
        // Only the first piece went out, three times; the second never did.
        const auto first = FramesOf(0x05, msg).at(0);
        EXPECT_EQ(peer_.frames(), std::vector<DplPeer::Frame>(c.framesSeen, first));
    }
}

// Two threads sending at once: each message's pieces stay together.
TEST_F(SendLinkTest, ConcurrentSendersDoNotInterleave)
{
    Open();
    const Bytes a = Pattern(510, 0x10), b = Pattern(510, 0x80);
    std::atomic<int> ok{0};
    auto sender = [&](const Bytes &m, std::uint8_t type) {
        for (int i = 0; i < 5; ++i)
            ok += type == 0x01 ? Dpl_DlogSendMsg(port_, 510, m.data())
                               : Dpl_TpiSendMsg(port_, 510, m.data());
    };
    std::thread t1(sender, std::cref(a), std::uint8_t{0x01});
    std::thread t2(sender, std::cref(b), std::uint8_t{0x02});
    t1.join();
    t2.join();
    EXPECT_EQ(ok.load(), 10);
    const auto frames = Distinct(peer_.frames());
    ASSERT_EQ(frames.size(), 20u);
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        EXPECT_EQ(frames[i].type, frames[i + 1].type) << "pieces of two messages interleaved";
        EXPECT_EQ(frames[i].lengthCode, 0);
        EXPECT_EQ(frames[i + 1].lengthCode, 255);
    }
}

std::atomic<int> echoes{0};
void Echo(std::uint8_t port, std::uint16_t length, std::uint8_t *data)
{
    echoes += Dpl_UpgradeSendMsg(port, length, data);
}

TEST_F(SendLinkTest, CallbackMaySendOnItsOwnPort)
{
    ASSERT_EQ(Dpl_UpgradeRegisterCallback(port_, Echo), 1);
    ASSERT_EQ(Dpl_UpgradeSetAckResponse(port_, 1), 1);
    Open();
    const Bytes msg = Pattern(40);
    PeerSends(0x05, msg);
    ASSERT_TRUE(peer_.WaitFrames(1, 3000ms));
    EXPECT_EQ(peer_.frames().at(0), FramesOf(0x05, msg).at(0));
    for (int i = 0; i < 100 && echoes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(echoes.load(), 1);
    Dpl_UpgradeRegisterCallback(port_, nullptr);
}

// The ACK wait starts once the frame has left the line: at 9600 baud a full
// frame takes 270 ms, so three unanswered attempts take at least
// 3 x (270 + 100) ms, not 3 x 100 ms.
TEST_F(SendLinkTest, AckWaitStartsAfterTheFrameHasLeft)
{
    ASSERT_EQ(Dpl_Open(port_, 9600), 1);
    ASSERT_EQ(Com_SetReadTimeout(port_, 100), 1);
    peer_.SetAnswer(DplPeer::Answer::Ignore);
    const Bytes msg = Pattern(dpl::kMaxPiece);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Dpl_UpgradeSendMsg(port_, dpl::kMaxPiece, msg.data()), 0);
    const auto frameTime = std::chrono::microseconds(dpl::kMaxFrame * 10 * 1'000'000 / 9600);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * (frameTime + 100ms));
    EXPECT_TRUE(peer_.WaitFrames(3, 3000ms));
    EXPECT_EQ(peer_.frames().size(), 3u);
}

TEST(NullPortLink, CarriesNothing)
{
    ASSERT_EQ(Dpl_Open(0, 115200), 1);
    const Dpl_Stats before = Stats(0);
    const Bytes msg = Pattern(5);
    EXPECT_EQ(Dpl_UpgradeSendMsg(0, 5, msg.data()), 0);
    const Dpl_Stats after = Stats(0);
    EXPECT_EQ(after.txAckTimeouts - before.txAckTimeouts, 3u);
    EXPECT_EQ(after.txFailed - before.txFailed, 1u);
    Dpl_UpgradeSetAckResponse(0, 1);
    std::this_thread::sleep_for(300ms);
    std::uint16_t len = 0;
    std::uint8_t buf[510];
    EXPECT_EQ(Dpl_UpgradePollMsg(0, &len, buf), 0);
    EXPECT_EQ(Stats(0).rxErrors, before.rxErrors);
    EXPECT_EQ(Dpl_Close(0), 1);
    Dpl_UpgradeSetAckResponse(0, 0);
}

}  // namespace
}  // namespace dpltest
