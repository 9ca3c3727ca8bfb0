#pragma once

#include <chrono>

namespace linnox {

// How long Dpl_Close, Dlog_Close and Osmsg_Close wait for a callback of the
// port that is still running before they give up with 0: 51 looks of 100 ms.
// A callback that waits for a lock the closing thread holds would otherwise
// hold the closer for ever.
inline constexpr std::chrono::milliseconds kCloseWait{5100};

// Takes lock within kCloseWait; false when it could not. Timed against the
// system clock on purpose: there the timed mutexes wait in
// pthread_mutex_timedlock, which ThreadSanitizer follows, while the steady
// clock's pthread_mutex_clocklock is unseen by GCC 12's, which then reports
// every later unlock as a fault and misses real races. A clock step during
// the wait only lengthens or shortens this give-up time.
template <class Lock>
bool LockWithinCloseWait(Lock &lock)
{
    return lock.try_lock_until(std::chrono::system_clock::now() + kCloseWait);
}

}  // namespace linnox
