#pragma once

#include <chrono>
#include <thread>

namespace linnox {

// How long Dpl_Close, Dlog_Close and Osmsg_Close wait for a callback of the
// port that is still running before they give up with 0: 51 looks of 100 ms.
// A callback that waits for a lock the closing thread holds would otherwise
// hold the closer for ever.
inline constexpr std::chrono::milliseconds kCloseWait{5100};

// Takes lock within kCloseWait, trying every millisecond; false when it could
// not. The timed mutexes' own try_lock_for goes through
// pthread_mutex_clocklock, which GCC 12's ThreadSanitizer does not see: it
// would then report every later unlock as a fault and miss real races.
template <class Lock>
bool LockWithinCloseWait(Lock &lock)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kCloseWait;
    while (!lock.try_lock()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
}

}  // namespace linnox
