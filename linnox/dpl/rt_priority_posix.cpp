#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

#include "rt_priority.h"

namespace linnox {

namespace {

// Low among real-time priorities: above every normal thread, below the
// system's own real-time work.
constexpr int kWantedPriority = 10;

}  // namespace

bool RequestRealTimeForThisThread()
{
    int priority = std::max(kWantedPriority, sched_get_priority_min(SCHED_RR));
    priority = std::min(priority, sched_get_priority_max(SCHED_RR));
    // Without CAP_SYS_NICE the limit caps the priority that may be asked for.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > 0 && rlim_t(priority) > limit.rlim_cur) {
        priority = int(limit.rlim_cur);
    }
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

}  // namespace linnox
