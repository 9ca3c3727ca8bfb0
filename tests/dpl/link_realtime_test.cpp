// The receive thread's scheduling: a real-time class exactly when the system
// grants one to this process, and the answer the program logs.

#include <pthread.h>
#include <sched.h>

#include <thread>

#include "link_fixture.h"

namespace {

using dpltest::LinkTest;

// Whether a new thread of this process may enter a real-time class.
bool SystemGrantsRealTime()
{
    bool granted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        granted = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    });
    probe.join();
    return granted;
}

TEST_F(LinkTest, ReceiveThreadRunsRealTimeWhenTheSystemGrantsIt)
{
    EXPECT_EQ(Dpl_IsRealTime(40), 0);
    Open();
    EXPECT_EQ(Dpl_IsRealTime(port_), SystemGrantsRealTime() ? 1 : 0);
    // It stays so through closing and opening again: the thread lives on.
    ASSERT_EQ(Dpl_Close(port_), 1);
    Open();
    EXPECT_EQ(Dpl_IsRealTime(port_), SystemGrantsRealTime() ? 1 : 0);
}

}  // namespace
