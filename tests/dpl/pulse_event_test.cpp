/*
 * Checks PulseEvent's wake rules. A Pulse reaches only waiters registered through a Waiter at that
 * moment, so a pulse sent with none registered is lost, and one left for a Waiter that is then
 * destroyed is dropped. A Waiter registered before the Pulse catches it even when its Wait comes
 * later. Each pulse wakes once, and wakes just one of two registered waiters.
 */
#include "pulse_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using linnox::PulseEvent;

TEST(PulseEvent, PulseWithoutWaiterIsLost)
{
    PulseEvent e;
    e.Pulse();
    // Waiting on the event itself, without a Waiter, misses a pulse sent before the wait.
    EXPECT_FALSE(e.Wait(50ms));
}

TEST(PulseEvent, RegisteredWaiterCatchesAnEarlyPulse)
{
    PulseEvent e;
    PulseEvent::Waiter w(e);
    e.Pulse();  // before Wait: an ACK faster than the sender
    EXPECT_TRUE(w.Wait(0ms));
    EXPECT_FALSE(w.Wait(20ms)) << "one pulse wakes once";
}

TEST(PulseEvent, PulseLeftByADepartedWaiterIsNotKept)
{
    PulseEvent e;
    {
        PulseEvent::Waiter w(e);
        e.Pulse();
    }
    EXPECT_FALSE(e.Wait(20ms));
}

TEST(PulseEvent, WakesAWaitingThread)
{
    PulseEvent e;
    std::atomic<bool> woke{false};
    std::atomic<bool> registered{false};
    std::thread t([&] {
        PulseEvent::Waiter w(e);
        registered = true;
        woke = w.Wait(5000ms);
    });
    while (!registered) std::this_thread::yield();
    e.Pulse();
    t.join();
    EXPECT_TRUE(woke.load());
}

TEST(PulseEvent, OnePulseWakesOneOfTwo)
{
    PulseEvent e;
    std::atomic<int> woke{0};
    std::atomic<int> registered{0};
    auto waiter = [&] {
        PulseEvent::Waiter w(e);
        ++registered;
        if (w.Wait(300ms)) ++woke;
    };
    std::thread a(waiter), b(waiter);
    while (registered < 2) std::this_thread::yield();
    e.Pulse();
    a.join();
    b.join();
    EXPECT_EQ(woke.load(), 1);
}

}  // namespace
