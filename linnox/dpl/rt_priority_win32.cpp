#include <windows.h>

#include "rt_priority.h"

namespace linnox {

// Windows grants the highest priority of the process's class to any thread
// that asks; the real-time class itself would need the whole process.
bool RequestRealTimeForThisThread()
{
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

}  // namespace linnox
