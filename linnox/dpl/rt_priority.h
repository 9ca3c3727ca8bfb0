#pragma once

// Scheduling of a link's receive thread. A thread that answers every frame
// with ACK must run soon after its byte arrives, also on a busy machine, so
// it asks for a real-time class; the system grants it only to a process with
// an RLIMIT_RTPRIO above 0 or CAP_SYS_NICE.

namespace linnox {

// Asks for a round-robin real-time class for the calling thread, at a low
// real-time priority; true when granted.
bool RequestRealTimeForThisThread();

}  // namespace linnox
