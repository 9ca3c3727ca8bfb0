// Opening and closing the DPL link, what survives a closing, and callbacks.

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "link_fixture.h"

namespace dpltest {
namespace {

using LifecycleTest = LinkTest;

void CallbackA(std::uint8_t, std::uint16_t, std::uint8_t *) {}
void CallbackB(std::uint8_t, std::uint16_t, std::uint8_t *) {}
void IpCallback(std::uint8_t, std::uint8_t, std::uint16_t, std::uint8_t *) {}

TEST_F(LifecycleTest, OpenAndCloseResults)
{
    EXPECT_EQ(Dpl_Close(port_), 0) << "not open";
    EXPECT_EQ(Dpl_IsOpen(port_), 0);
    Open();
    EXPECT_EQ(Dpl_IsOpen(port_), 1);
    EXPECT_EQ(Dpl_Open(port_, 115200), 0) << "already open";
    EXPECT_EQ(Dpl_Close(port_), 1);
    EXPECT_EQ(Dpl_IsOpen(port_), 0);
    EXPECT_EQ(Dpl_Close(port_), 0);
    Open();  // the same threads resume
    const Bytes msg = Pattern(5);
    EXPECT_EQ(Dpl_StdioSendMsg(port_, 5, msg.data()), 1);
}

TEST_F(LifecycleTest, PortOpenedBySerialLayerIsRefused)
{
    ASSERT_EQ(Com_Open(port_, 115200), 1);
    EXPECT_EQ(Dpl_Open(port_, 115200), 0);
    EXPECT_EQ(Dpl_IsOpen(port_), 0);
    Com_Close(port_);
}

TEST_F(LifecycleTest, MissingDeviceIsRefused)
{
    setenv(("LINNOX_COM" + std::to_string(port_)).c_str(), "/nonexistent/tty", 1);
    EXPECT_EQ(Dpl_Open(port_, 115200), 0);
    EXPECT_EQ(Dpl_IsOpen(port_), 0);
}

// Every function refuses ports above 32 and leaves its outputs alone; the
// port argument counts by its low 8 bits only in C, so 33 and 255 are tested.
TEST(LinkArguments, PortsAbove32AreRefused)
{
    for (std::uint8_t port : {std::uint8_t{33}, std::uint8_t{40}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(port));
        Dpl_Stats stats;
        std::memset(&stats, 0x5A, sizeof stats);
        Dpl_Stats untouched = stats;
        EXPECT_EQ(Dpl_GetStats(port, &stats), 0);
        EXPECT_EQ(std::memcmp(&stats, &untouched, sizeof stats), 0);
        EXPECT_EQ(Dpl_Open(port, 115200), 0);
        EXPECT_EQ(Dpl_Close(port), 0);
        EXPECT_EQ(Dpl_IsOpen(port), 0);
        EXPECT_EQ(Dpl_UpgradeRegisterCallback(port, CallbackA), 0);
        EXPECT_EQ(Dpl_UpgradeSetAckResponse(port, 1), 0);
        EXPECT_EQ(Dpl_IpSetAckResponse(port, 1, 1), 0);
        std::uint16_t len = 7;
        std::uint8_t buf[510];
        EXPECT_EQ(Dpl_DlogPollMsg(port, &len, buf), 0);
        EXPECT_EQ(len, 7);
    }
}

TEST(LinkArguments, StatsOfANeverOpenedPortAreZero)
{
    Dpl_Stats stats;
    std::memset(&stats, 0x5A, sizeof stats);
    EXPECT_EQ(Dpl_GetStats(31, &stats), 1);
    const Dpl_Stats zero{};
    EXPECT_EQ(std::memcmp(&stats, &zero, sizeof stats), 0);
}

TEST(LinkArguments, GetVer)
{
    std::uint16_t v = 0, r = 0;
    Linnox_GetVer(&v, &r);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(r, 2);
    v = 9;
    Linnox_GetVer(&v, nullptr);
    EXPECT_EQ(v, 2);
    Linnox_GetVer(nullptr, nullptr);
}

TEST(LinkArguments, RegisterRules)
{
    const std::uint8_t port = 30;
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, CallbackA), 1);
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, CallbackA), 0) << "same one again";
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, CallbackB), 0) << "the first stays";
    std::uint16_t len = 0;
    std::uint8_t buf[510];
    EXPECT_EQ(Dpl_TpiPollMsg(port, &len, buf), 0) << "served by its callback";
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, nullptr), 1);
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, nullptr), 1);
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, CallbackB), 1);
    EXPECT_EQ(Dpl_TpiRegisterCallback(port, nullptr), 1);
    EXPECT_EQ(Dpl_IpRegisterCallback(port, IpCallback), 1);
    EXPECT_EQ(Dpl_IpRegisterCallback(port, IpCallback), 0);
    EXPECT_EQ(Dpl_IpRegisterCallback(port, nullptr), 1);
}

// The Upgrade channel keeps its callback and acceptance through a closing;
// every other channel's are cleared.
TEST_F(LifecycleTest, OnlyUpgradeSettingsSurviveClose)
{
    using Register = int (*)(std::uint8_t, Dpl_MsgCallback);
    using Accept = int (*)(std::uint8_t, int);
    struct Channel {
        std::uint8_t type;
        Register reg;
        Accept accept;
        bool survives;
    };
    const Channel channels[] = {
        {0x01, Dpl_DlogRegisterCallback, Dpl_DlogSetAckResponse, false},
        {0x02, Dpl_TpiRegisterCallback, Dpl_TpiSetAckResponse, false},
        {0x04, Dpl_DatafaxRegisterCallback, Dpl_DatafaxSetAckResponse, false},
        {0x05, Dpl_UpgradeRegisterCallback, Dpl_UpgradeSetAckResponse, true},
        {0x07, Dpl_StdioRegisterCallback, Dpl_StdioSetAckResponse, false},
    };
    for (const Channel &c : channels) {
        ASSERT_EQ(c.reg(port_, CallbackA), 1);
        ASSERT_EQ(c.accept(port_, 1), 1);
    }
    ASSERT_EQ(Dpl_IpRegisterCallback(port_, IpCallback), 1);
    ASSERT_EQ(Dpl_IpSetAckResponse(port_, 0x7F, 1), 1);
    Open();
    ASSERT_EQ(Dpl_Close(port_), 1);
    Open();
    for (const Channel &c : channels) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(c.reg(port_, CallbackB), c.survives ? 0 : 1) << "callback kept?";
        EXPECT_EQ(Answered(c.type), c.survives) << "acceptance kept?";
    }
    EXPECT_EQ(Dpl_IpRegisterCallback(port_, IpCallback), 1);
    EXPECT_FALSE(Answered(0x81));
    Dpl_UpgradeRegisterCallback(port_, nullptr);
    Dpl_UpgradeSetAckResponse(port_, 0);
}

TEST_F(LifecycleTest, RingsKeepTheirMessagesAcrossClose)
{
    Dpl_UpgradeSetAckResponse(port_, 1);
    Open();
    PeerSends(0x05, Pattern(10, 1));
    PeerSends(0x05, Pattern(10, 2));
    ASSERT_EQ(Dpl_Close(port_), 1);
    std::uint16_t len = 0;
    Bytes buf(510);
    ASSERT_EQ(Dpl_UpgradePollMsg(port_, &len, buf.data()), 1) << "polled while closed";
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), Pattern(10, 1));
    Open();
    ASSERT_EQ(Dpl_UpgradePollMsg(port_, &len, buf.data()), 1);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), Pattern(10, 2));
    EXPECT_EQ(Dpl_UpgradePollMsg(port_, &len, buf.data()), 0);
    Dpl_UpgradeSetAckResponse(port_, 0);
}

// Closing wakes the link threads: it does not wait for the receive thread's
// one-byte read to time out (4 s here, as during an upgrade), nor for an idle
// sleep. Closed again and again right after opening, so that a wake-up just
// before the read begins is caught too.
TEST_F(LifecycleTest, CloseEndsWellBeforeTheReadTimeOut)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Open(false);
        ASSERT_EQ(Com_SetReadTimeout(port_, 2000), 1);  // one byte: 4000 ms
        if (round == 0) std::this_thread::sleep_for(100ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Dpl_Close(port_), 1);
        EXPECT_LE(std::chrono::steady_clock::now() - start, 3500ms);
    }
    // The link still works after all that.
    Open();
    const Bytes msg = Pattern(5);
    EXPECT_EQ(Dpl_StdioSendMsg(port_, 5, msg.data()), 1);
}

// A callback that keeps the dispatch thread busy keeps it from pausing:
// Dpl_Close gives up after its 51 looks with 0, the link counts as closed but
// its serial port stays open until Com_Close.
std::atomic<bool> releaseSlowCallback{false};
std::atomic<bool> slowCallbackRunning{false};
void SlowCallback(std::uint8_t, std::uint16_t, std::uint8_t *)
{
    slowCallbackRunning = true;
    while (!releaseSlowCallback) std::this_thread::sleep_for(10ms);
}

TEST_F(LifecycleTest, CloseGivesUpWhileACallbackRuns)
{
    ASSERT_EQ(Dpl_StdioRegisterCallback(port_, SlowCallback), 1);
    ASSERT_EQ(Dpl_StdioSetAckResponse(port_, 1), 1);
    Open();
    PeerSends(0x07, {1});
    for (int i = 0; i < 300 && !slowCallbackRunning; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(slowCallbackRunning);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Dpl_Close(port_), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 4000ms);
    EXPECT_LE(took, 10000ms);
    EXPECT_EQ(Dpl_IsOpen(port_), 0);
    EXPECT_EQ(Dpl_StdioRegisterCallback(port_, SlowCallback), 0) << "settings kept";
    releaseSlowCallback = true;
    // The next opening finishes the closing the callback held up.
    Open();
    EXPECT_EQ(Dpl_StdioRegisterCallback(port_, SlowCallback), 1) << "settings cleared";
    EXPECT_EQ(Dpl_Close(port_), 1);
}

// Callbacks are served in turn, Dlog, Tpi, Datafax, Upgrade, Stdio, Ip, one
// message per turn; messages stored before registration count.
struct Delivery {
    int channel;
    Bytes data;
    bool operator==(const Delivery &) const = default;
};
std::mutex deliveriesMutex;
std::vector<Delivery> deliveries;
template <int Channel>
void Record(std::uint8_t, std::uint16_t length, std::uint8_t *data)
{
    std::lock_guard lock(deliveriesMutex);
    deliveries.push_back({Channel, Bytes(data, data + length)});
}
void RecordIp(std::uint8_t, std::uint8_t sub, std::uint16_t length, std::uint8_t *data)
{
    std::lock_guard lock(deliveriesMutex);
    deliveries.push_back({0x80 + sub, Bytes(data, data + length)});
}

TEST_F(LifecycleTest, DispatchOrder)
{
    Open();
    Dpl_DlogSetAckResponse(port_, 1);
    Dpl_TpiSetAckResponse(port_, 1);
    Dpl_DatafaxSetAckResponse(port_, 1);
    Dpl_UpgradeSetAckResponse(port_, 1);
    Dpl_StdioSetAckResponse(port_, 1);
    Dpl_IpSetAckResponse(port_, 0x04, 1);
    // Stored while no callback is registered, so nothing is delivered yet.
    PeerSends(0x83, {1});
    PeerSends(0x07, {2});
    PeerSends(0x05, {3});
    PeerSends(0x04, {4});
    PeerSends(0x02, {5});
    PeerSends(0x01, {6});
    PeerSends(0x01, Pattern(400));
    ASSERT_EQ(Dpl_Close(port_), 1);  // dispatch paused while the callbacks go in
    Dpl_DlogRegisterCallback(port_, Record<0x01>);
    Dpl_TpiRegisterCallback(port_, Record<0x02>);
    Dpl_DatafaxRegisterCallback(port_, Record<0x04>);
    Dpl_UpgradeRegisterCallback(port_, Record<0x05>);
    Dpl_StdioRegisterCallback(port_, Record<0x07>);
    Dpl_IpRegisterCallback(port_, RecordIp);
    Open();
    const std::vector<Delivery> expected{{0x01, {6}}, {0x02, {5}}, {0x04, {4}},         {0x05, {3}},
                                         {0x07, {2}}, {0x83, {1}}, {0x01, Pattern(400)}};
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard lock(deliveriesMutex);
            if (deliveries.size() >= expected.size()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(deliveriesMutex);
    EXPECT_EQ(deliveries, expected);
    Dpl_UpgradeRegisterCallback(port_, nullptr);
    Dpl_UpgradeSetAckResponse(port_, 0);
}

// A channel streaming into a slow callback does not starve a quiet one: its
// messages are handed out between the busy channel's, and none is lost.
std::atomic<int> tpiDelivered{0};
void SlowDlog(std::uint8_t, std::uint16_t, std::uint8_t *)
{
    std::this_thread::sleep_for(10ms);
}
void CountTpi(std::uint8_t, std::uint16_t, std::uint8_t *)
{
    ++tpiDelivered;
}

TEST_F(LifecycleTest, BusyChannelDoesNotStarveAQuietOne)
{
    Open();
    ASSERT_EQ(Dpl_DlogSetAckResponse(port_, 1), 1);
    ASSERT_EQ(Dpl_TpiSetAckResponse(port_, 1), 1);
    ASSERT_EQ(Dpl_DlogRegisterCallback(port_, SlowDlog), 1);
    ASSERT_EQ(Dpl_TpiRegisterCallback(port_, CountTpi), 1);
    // About 0.9 s of Dlog work waits while the Tpi messages trickle in, each
    // of them long after the last: only a Tpi callback starved for the whole
    // backlog (or most of it) lets the Tpi ring overflow.
    for (int k = 0; k < 90; ++k) PeerSends(0x01, Pattern(100));
    constexpr int kTpiMessages = 20;
    for (int i = 0; i < kTpiMessages; ++i) {
        PeerSends(0x02, {static_cast<std::uint8_t>(i)});
        std::this_thread::sleep_for(50ms);
    }
    for (int i = 0; i < 500 && tpiDelivered < kTpiMessages; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(tpiDelivered, kTpiMessages);
    EXPECT_EQ(Stats(port_).tpiOverflows, 0u);
    EXPECT_EQ(Stats(port_).dlogOverflows, 0u);
}

}  // namespace
}  // namespace dpltest
