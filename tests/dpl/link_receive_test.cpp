// Receiving on the DPL link: joining, answers, acceptance and full rings.

#include <cstring>
#include <thread>

#include "link_fixture.h"

namespace dpltest {
namespace {

using ReceiveLinkTest = LinkTest;

struct Polled {
    int result;
    Bytes bytes;
};

Polled PollUpgrade(std::uint8_t port)
{
    std::uint16_t len = 0xBEEF;
    Bytes buf(512, 0xEE);
    const int r = Dpl_UpgradePollMsg(port, &len, buf.data());
    if (!r) {
        EXPECT_EQ(len, 0xBEEF) << "length touched without a message";
        return {0, {}};
    }
    for (std::size_t i = len; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "wrote past message";
    buf.resize(len);
    return {r, buf};
}

// Messages of each length up to 510 bytes arrive whole.
TEST_F(ReceiveLinkTest, JoinedMessages)
{
    const Bytes controls{0x03, 0x06, 0x15, 0x05, 0x01, 0x03};
    struct Case {
        Bytes sent;
        Bytes expected;
    };
    const Case cases[] = {
        {Pattern(1), Pattern(1)},     {controls, controls},         {Pattern(255), Pattern(255)},
        {Pattern(256), Pattern(256)}, {Pattern(300), Pattern(300)}, {Pattern(510), Pattern(510)},
    };
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.size());
        PeerSends(0x05, c.sent);
        const Polled p = PollUpgrade(port_);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.bytes, c.expected);
        EXPECT_EQ(PollUpgrade(port_).result, 0);
    }
    Dpl_UpgradeSetAckResponse(port_, 0);
}

// A message longer than 510 bytes cannot be joined: it is acknowledged,
// dropped whole and counted where the channel counts its losses, and the
// next message arrives intact.
TEST_F(ReceiveLinkTest, OverlongMessagesAreDroppedWholeAndCounted)
{
    Dpl_TpiSetAckResponse(port_, 1);
    Open();
    for (std::size_t length : {511, 765, 1000}) {
        SCOPED_TRACE(length);
        const std::uint32_t before = Stats(port_).tpiOverflows;
        PeerSends(0x02, Pattern(length));
        PeerSends(0x02, Pattern(300, 7));
        std::uint16_t n = 0;
        std::uint8_t buffer[510];
        ASSERT_EQ(Dpl_TpiPollMsg(port_, &n, buffer), 1);
        EXPECT_EQ(Bytes(buffer, buffer + n), Pattern(300, 7));
        EXPECT_EQ(Dpl_TpiPollMsg(port_, &n, buffer), 0);
        EXPECT_EQ(Stats(port_).tpiOverflows - before, 1u);
    }
}

// Damaged frames are answered with one NAK each, counted, and not stored;
// stray bytes on an idle line get no answer at all.
TEST_F(ReceiveLinkTest, DamagedFramesTable)
{
    const Bytes good = DplPeer::Encode(0x05, Bytes{'a', 'b', 'c'}).at(0);
    Bytes badCheck = good, badEnd = good;
    badCheck[5] ^= 0x01;
    badEnd[6] = 0x00;
    struct Case {
        const char *name;
        Bytes bytes;
        std::size_t naks;
    };
    const Case cases[] = {
        {"wrong check", badCheck, 1},
        {"wrong end byte", badEnd, 1},
        {"stops after length byte", {0x05, 0x03}, 1},
        {"stops inside payload", {0x05, 0x03, 0x61}, 1},
        {"stray bytes", {0x42, 0x03, 0x00}, 0},
    };
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer_.ClearReceived();
        const Dpl_Stats before = Stats(port_);
        ASSERT_TRUE(peer_.Write(c.bytes));
        if (c.naks) {
            EXPECT_TRUE(peer_.WaitNaks(c.naks, 3000ms));
        }
        std::this_thread::sleep_for(300ms);  // room for a wrong second answer
        EXPECT_EQ(peer_.received(), Bytes(c.naks, dpl::kNak));
        EXPECT_EQ(Stats(port_).rxErrors - before.rxErrors, c.naks);
        EXPECT_EQ(PollUpgrade(port_).result, 0);
    }
    // The link still works afterwards.
    PeerSends(0x05, {'o', 'k'});
    EXPECT_EQ(PollUpgrade(port_).bytes, (Bytes{'o', 'k'}));
    Dpl_UpgradeSetAckResponse(port_, 0);
}

// With the port's own read time-out (1200 ms for one byte), a frame cut off
// after its length byte is answered when that time-out runs out.
TEST_F(ReceiveLinkTest, BrokenFrameAnsweredAfterReadTimeout)
{
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open(false);
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer_.Write(Bytes{0x05, 0x03}));
    ASSERT_TRUE(peer_.WaitNaks(1, 5000ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms);
    EXPECT_LE(took, 3000ms);
    Dpl_UpgradeSetAckResponse(port_, 0);
}

// A short pause inside a frame, as a USB adapter's latency timer makes, is
// no break.
TEST_F(ReceiveLinkTest, SplitFrameIsJoinedByTheParser)
{
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open(false);
    const Bytes frame = DplPeer::Encode(0x05, Pattern(200)).at(0);
    ASSERT_TRUE(peer_.WriteSplit(frame, 50, 20ms));
    ASSERT_TRUE(peer_.WaitAcks(1, 3000ms));
    EXPECT_EQ(PollUpgrade(port_).bytes, Pattern(200));
    EXPECT_EQ(peer_.naks(), 0u);
    Dpl_UpgradeSetAckResponse(port_, 0);
}

// A length byte damaged into 0 announces 255 payload bytes. The device
// repeats its frames with pauses between them; the first long pause ends the
// broken frame (NAK) well before the read time-out, so the frames that follow
// are not swallowed as its payload.
TEST_F(ReceiveLinkTest, LongPauseInsideAFrameEndsIt)
{
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open(false);
    ASSERT_EQ(Com_SetReadTimeout(port_, 2000), 1);  // as during programming
    std::this_thread::sleep_for(50ms);
    const Bytes answer = DplPeer::Encode(0x05, Bytes{0x80}).at(0);
    Bytes damaged = answer;
    damaged[1] = 0x00;
    ASSERT_TRUE(peer_.Write(damaged));
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(peer_.Write(answer));
    ASSERT_TRUE(peer_.WaitAcks(1, 1500ms)) << "the repeat was swallowed";
    EXPECT_EQ(peer_.received(), (Bytes{dpl::kNak, dpl::kAck}));
    EXPECT_EQ(PollUpgrade(port_).bytes, Bytes{0x80});
    Dpl_UpgradeSetAckResponse(port_, 0);
}

TEST_F(ReceiveLinkTest, AcceptanceOffGetsNoAnswer)
{
    Open();
    const Dpl_Stats before = Stats(port_);
    EXPECT_FALSE(Answered(0x05, Pattern(20)));
    EXPECT_FALSE(Answered(0x05, Pattern(20))) << "nor its repeat";
    EXPECT_EQ(peer_.received(), Bytes(2, dpl::kNak)) << "only the damaged markers answered";
    EXPECT_EQ(Stats(port_).rxFrames - before.rxFrames, 2u);
    EXPECT_EQ(PollUpgrade(port_).result, 0);

    // Any non-zero value switches acceptance on.
    ASSERT_EQ(Dpl_UpgradeSetAckResponse(port_, 2), 1);
    PeerSends(0x05, Pattern(20));
    EXPECT_EQ(PollUpgrade(port_).bytes, Pattern(20));
    Dpl_UpgradeSetAckResponse(port_, 0);
}

TEST_F(ReceiveLinkTest, IpMaskSelectsSubChannels)
{
    Open();
    ASSERT_EQ(Dpl_IpSetAckResponse(port_, 0x05, 1), 1);
    auto acceptedSubs = [&] {
        std::vector<int> subs;
        for (std::uint8_t sub = 1; sub <= 7; ++sub)
            if (Answered(static_cast<std::uint8_t>(0x80 + sub), Bytes{sub})) subs.push_back(sub);
        return subs;
    };
    EXPECT_EQ(acceptedSubs(), (std::vector<int>{1, 3}));
    ASSERT_EQ(Dpl_IpSetAckResponse(port_, 0x01, 0), 1);
    EXPECT_EQ(acceptedSubs(), (std::vector<int>{3}));

    // The shared ring gives the messages in arrival order with their
    // sub-channels.
    std::vector<std::pair<int, Bytes>> got;
    std::uint8_t sub = 0;
    std::uint16_t len = 0;
    Bytes buf(510);
    while (Dpl_IpPollMsg(port_, &sub, &len, buf.data()))
        got.emplace_back(sub, Bytes(buf.begin(), buf.begin() + len));
    const std::vector<std::pair<int, Bytes>> expected{{1, {1}}, {3, {3}}, {3, {3}}};
    EXPECT_EQ(got, expected);
}

// A full ring still answers ACK; Dlog, Tpi and Ip count what they drop,
// the other services drop silently.
TEST_F(ReceiveLinkTest, FullRingsAcknowledgeAndDrop)
{
    struct Case {
        std::uint8_t type;
        int (*accept)(std::uint8_t, int);
        std::size_t capacity;
        std::uint32_t Dpl_Stats::*counter;
    };
    const Case cases[] = {
        {0x01, Dpl_DlogSetAckResponse, 99, &Dpl_Stats::dlogOverflows},
        {0x02, Dpl_TpiSetAckResponse, 9, &Dpl_Stats::tpiOverflows},
        {0x05, Dpl_UpgradeSetAckResponse, 9, nullptr},
    };
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        c.accept(port_, 1);
        for (std::size_t i = 0; i < c.capacity; ++i) PeerSends(c.type, Pattern(4, std::uint8_t(i)));
        const Dpl_Stats before = Stats(port_);
        PeerSends(c.type, Pattern(4, 0xAA));  // still acknowledged
        Dpl_Stats after = Stats(port_);
        if (c.counter) {
            EXPECT_EQ(after.*c.counter - before.*c.counter, 1u);
        } else {
            after.txAcked = before.txAcked;
            after.rxFrames = before.rxFrames;
            EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "an overflow was counted";
        }
        c.accept(port_, 0);
    }
    // The oldest message is still the first one sent.
    EXPECT_EQ(PollUpgrade(port_).bytes, Pattern(4, 0));
}

// A continued piece dropped by a full ring takes its last piece with it: the
// tail is not handed out as a message of its own, and it counts where the
// service counts its overflows. The next message arrives whole.
TEST_F(ReceiveLinkTest, DroppedContinuationDropsItsLastPieceToo)
{
    struct Case {
        std::uint8_t type;
        int (*accept)(std::uint8_t, int);
        int (*poll)(std::uint8_t, std::uint16_t *, std::uint8_t *);
        std::size_t capacity;
        std::uint32_t Dpl_Stats::*counter;  // null: not reported
    };
    const Case cases[] = {
        {0x05, Dpl_UpgradeSetAckResponse, Dpl_UpgradePollMsg, 9, nullptr},
        {0x02, Dpl_TpiSetAckResponse, Dpl_TpiPollMsg, 9, &Dpl_Stats::tpiOverflows},
    };
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        c.accept(port_, 1);
        for (std::size_t i = 0; i < c.capacity; ++i) PeerSends(c.type, Pattern(300, 0x55));
        const Dpl_Stats before = Stats(port_);
        const Bytes lost = Pattern(300, 0x11);
        const auto frames = DplPeer::Encode(c.type, lost);
        std::size_t acks = peer_.acks();
        ASSERT_TRUE(peer_.Write(frames[0]));  // the ring is full: dropped
        ASSERT_TRUE(peer_.WaitAcks(++acks, 1000ms));
        Bytes buf(512);
        std::uint16_t len = 0;
        for (std::size_t i = 0; i < c.capacity; ++i) {
            ASSERT_EQ(c.poll(port_, &len, buf.data()), 1);
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), Pattern(300, 0x55));
        }
        ASSERT_TRUE(peer_.Write(frames[1]));  // room now, but its message is gone
        ASSERT_TRUE(peer_.WaitAcks(++acks, 1000ms));
        const Bytes next = Pattern(300, 0x22);
        PeerSends(c.type, next);
        ASSERT_EQ(c.poll(port_, &len, buf.data()), 1);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), next);
        EXPECT_EQ(c.poll(port_, &len, buf.data()), 0);
        if (c.counter) {
            EXPECT_EQ(Stats(port_).*c.counter - before.*c.counter, 2u) << "both pieces counted";
        }
        c.accept(port_, 0);
    }
}

// A NAK received while idle makes the receiver pause and discard its input.
TEST_F(ReceiveLinkTest, NakReceivedIsCountedAndInputDiscarded)
{
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open();
    const Dpl_Stats before = Stats(port_);
    Bytes bytes{dpl::kNak};
    const Bytes frame = DplPeer::Encode(0x05, Pattern(3)).at(0);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    ASSERT_TRUE(peer_.Write(bytes));  // the frame right behind the NAK is discarded
    for (int i = 0; i < 300 && Stats(port_).rxNaks == before.rxNaks; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Stats(port_).rxNaks - before.rxNaks, 1u);
    std::this_thread::sleep_for(100ms);  // the discarding follows the count
    EXPECT_EQ(peer_.acks(), 0u);
    // Another payload, so that a discarded frame stored late would show.
    PeerSends(0x05, Pattern(3, 0x40));
    EXPECT_EQ(PollUpgrade(port_).bytes, Pattern(3, 0x40));
    EXPECT_EQ(PollUpgrade(port_).result, 0);
    Dpl_UpgradeSetAckResponse(port_, 0);
}

}  // namespace
}  // namespace dpltest
