#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "serial/clock.h"

namespace linnox::serial {

inline void Signal(int eventFd)
{
    const std::uint64_t one = 1;
    (void)!::write(eventFd, &one, sizeof one);
}

inline void Drain(int eventFd)
{
    std::uint64_t count = 0;
    (void)!::read(eventFd, &count, sizeof count);
}

// The poll() time-out for a deadline: -1 without one, rounded up so that a
// wait never ends before its deadline, 0 once it has passed.
inline int PollTimeout(std::optional<Clock::time_point> deadline, Clock::time_point now)
{
    if (!deadline) return -1;
    if (*deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace linnox::serial
