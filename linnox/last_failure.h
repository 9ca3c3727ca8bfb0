#pragma once

#include <cstdint>

// The reason of the last failure on each port, as Linnox_GetLastFailure
// gives it: recorded where a function decides to return its failure.
namespace linnox {

// Records for port (0 to 32; others are ignored) the errno-like code and the
// text "what: detail: description of code" (detail may be null).
// requested and transferred are the byte counts of a read or write that
// ended early, 0 otherwise. May be called from any thread.
void NoteFailure(std::uint8_t port, int code, const char *what, const char *detail = nullptr,
                 std::uint32_t requested = 0, std::uint32_t transferred = 0);

// While one lives, the serial calls of its thread record no failures: a
// link's receive thread reads all the time, and its every read time-out on a
// quiet line would hide the failure the program wants to see.
class QuietSerialFailures {
   public:
    QuietSerialFailures();
    ~QuietSerialFailures();
    QuietSerialFailures(const QuietSerialFailures &) = delete;
    QuietSerialFailures &operator=(const QuietSerialFailures &) = delete;
    static bool Active();
};

}  // namespace linnox
