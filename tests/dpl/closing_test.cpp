// Closing a port while its callbacks run, for the three closers Dpl_Close,
// Dlog_Close and Osmsg_Close. The program's side (callbacks, its lock, the
// context it frees after closing) is C code against linnox.h alone.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "closing_user.h"
#include "dlog/log_frame.h"
#include "link_fixture.h"

namespace dpltest {
namespace {

using ClosingTest = LinkTest;

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int PolledDlogMessages(std::uint8_t port)
{
    int n = 0;
    std::uint16_t length = 0;
    std::uint8_t buffer[510];
    while (Dpl_DlogPollMsg(port, &length, buffer) == 1) ++n;
    return n;
}

// Dpl_Close while the dispatch thread is busy: it returns 1 once the
// callback in progress has returned, hands out nothing more (the backlog
// stays in the ring), and no callback runs after it.
struct BusyCase {
    const char *name;
    ClosingUserSetup setup;
    int messages;
};

TEST_F(ClosingTest, DplCloseStopsDispatchBetweenMessages)
{
    const BusyCase cases[] = {
        {"backlog of 100 ms callbacks", {100, 0, 0}, 30},
        {"a callback blocking 3 s", {3000, 0, 0}, 3},
    };
    for (const BusyCase &c : cases) {
        SCOPED_TRACE(c.name);
        closing_user_reset(c.setup);
        Open();
        ASSERT_EQ(Dpl_DlogSetAckResponse(port_, 1), 1);
        ASSERT_EQ(Dpl_DlogRegisterCallback(port_, closing_user_dpl), 1);
        for (int i = 0; i < c.messages; ++i) PeerSends(dpl::kTypeDlog, Pattern(20));
        ASSERT_TRUE(WaitUntil([] { return closing_user_running() == 1; }));

        EXPECT_EQ(closing_user_close(Dpl_Close, port_), 1);
        EXPECT_EQ(closing_user_running(), 0);
        const int calls = closing_user_calls();
        EXPECT_LE(calls, 2) << "the backlog was delivered during the closing";
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(closing_user_late_calls(), 0);
        EXPECT_EQ(calls + PolledDlogMessages(port_), c.messages) << "a message was lost";
    }
}

TEST_F(ClosingTest, DplCloseFromItsOwnCallbackIsRefusedAtOnce)
{
    closing_user_reset({0, 0, 1});
    Open();
    ASSERT_EQ(Dpl_TpiSetAckResponse(port_, 1), 1);
    ASSERT_EQ(Dpl_TpiRegisterCallback(port_, closing_user_dpl), 1);
    PeerSends(dpl::kTypeTpi, {1});
    ASSERT_TRUE(WaitUntil([] { return closing_user_inner_result() != -1; }));
    EXPECT_EQ(closing_user_inner_result(), 0);
    EXPECT_LT(closing_user_inner_ms(), 2500) << "refused only after waiting for itself";
    Linnox_Failure why{};
    ASSERT_EQ(Linnox_GetLastFailure(port_, &why), 1);
    EXPECT_EQ(why.code, EDEADLK);
    EXPECT_EQ(Dpl_IsOpen(port_), 1);
    EXPECT_EQ(closing_user_close(Dpl_Close, port_), 1);
}

// The common deadlock: the program holds its lock while it closes, and the
// callback waits for that lock. Every closer gives up with 0 after about
// 5 s, starts no further callback, and a second try (or, for the link,
// Dpl_Open) succeeds once the lock is free.
struct LockCase {
    const char *name;
    std::function<void(std::uint8_t linkPort)> open;
    std::function<void(std::uint8_t linkPort, DplPeer &peer)> feed;  // one input
    std::function<int(std::uint8_t linkPort)> close;
    std::function<void(std::uint8_t linkPort)> reopen;  // after the give-up, or nothing
};

void FeedFrames(std::uint8_t port, void (*feed)(std::uint8_t, std::vector<std::uint8_t> &))
{
    // Two frames of one payload byte each (an empty payload trips GCC 12's
    // false -Warray-bounds in the ThreadSanitizer build).
    const std::vector<std::uint8_t> one = dlogtest::LogFrame(1, 47, 5, {0x01});
    std::vector<std::uint8_t> frames(one);
    frames.insert(frames.end(), one.begin(), one.end());
    feed(port, frames);
}

TEST_F(ClosingTest, ClosersGiveUpOnACallbackWaitingForTheClosersLock)
{
    const LockCase cases[] = {
        {"Dpl_Close",
         [](std::uint8_t port) {
             ASSERT_EQ(Dpl_Open(port, 115200), 1);
             ASSERT_EQ(Com_SetReadTimeout(port, 100), 1);
             ASSERT_EQ(Dpl_TpiSetAckResponse(port, 1), 1);
             ASSERT_EQ(Dpl_TpiRegisterCallback(port, closing_user_dpl), 1);
         },
         [](std::uint8_t, DplPeer &peer) { peer.SendMessage(dpl::kTypeTpi, Bytes{1}, 200ms); },
         [](std::uint8_t port) { return closing_user_close(Dpl_Close, port); },
         [](std::uint8_t port) {
             EXPECT_EQ(Dpl_Open(port, 115200), 1) << "the link does not recover";
             Com_SetReadTimeout(port, 100);
         }},
        {"Dlog_Close",
         [](std::uint8_t) {
             ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
             ASSERT_EQ(Dlog_RegisterCallback(0, closing_user_frame), 1);
         },
         [](std::uint8_t, DplPeer &) {
             FeedFrames(0, [](std::uint8_t port, std::vector<std::uint8_t> &bytes) {
                 Dlog_InputData(port, static_cast<std::uint16_t>(bytes.size()), bytes.data());
             });
         },
         [](std::uint8_t) { return closing_user_close(Dlog_Close, 0); }, nullptr},
        {"Osmsg_Close",
         [](std::uint8_t) {
             ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
             ASSERT_EQ(Osmsg_RegisterAllMsgs(0, closing_user_msg), 1);
         },
         [](std::uint8_t, DplPeer &) {
             std::vector<std::uint8_t> message(12, 0);
             message[0] = 47;
             Osmsg_Filter(0, 1, message.data());
         },
         [](std::uint8_t) { return closing_user_close(Osmsg_Close, 0); }, nullptr},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.name);
        closing_user_reset({0, 1, 0});
        ASSERT_NO_FATAL_FAILURE(c.open(port_));
        closing_user_lock_app();
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            while (!stop) {
                c.feed(port_, peer_);
                std::this_thread::sleep_for(5ms);
            }
        });
        ASSERT_TRUE(WaitUntil([] { return closing_user_running() == 1; }));

        EXPECT_EQ(c.close(port_), 0) << "gave no result while its callback waited";
        closing_user_unlock_app();
        ASSERT_TRUE(WaitUntil([] { return closing_user_running() == 0; }));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(closing_user_calls(), 1) << "callbacks started after the closing gave up";
        if (c.reopen) c.reopen(port_);
        EXPECT_EQ(c.close(port_), 1);
        stop = true;
        feeder.join();
        EXPECT_EQ(closing_user_late_calls(), 0);
    }
}

}  // namespace
}  // namespace dpltest
