/*
 * Keeps the last failure of each port as a code, byte counts and formatted text, with one mutex
 * per slot so that NoteFailure from any thread and Linnox_GetLastFailure exchange whole records.
 * QuietSerialFailures only sets a thread-local flag that Active reports; NoteFailure itself does
 * not consult it.
 */
#include "last_failure.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "error_text.h"
#include "linnox.h"
#include "port_limit.h"

namespace linnox {
namespace {

struct Record {
    std::mutex lock;
    Linnox_Failure failure{};
};

// Never destroyed: link threads may note a failure while the process ends.
std::array<Record, kPortCount> &Records()
{
    static auto *const records = new std::array<Record, kPortCount>();
    return *records;
}

// The flag is per thread, so one thread's guard leaves other threads unaffected.
thread_local bool quietSerial = false;

}  // namespace

QuietSerialFailures::QuietSerialFailures()
{
    quietSerial = true;
}

QuietSerialFailures::~QuietSerialFailures()
{
    quietSerial = false;
}

bool QuietSerialFailures::Active()
{
    return quietSerial;
}

void NoteFailure(std::uint8_t port, int code, const char *what, const char *detail,
                 std::uint32_t requested, std::uint32_t transferred)
{
    // A port above kMaxPort, such as 33, would index past the table, so it is dropped.
    if (port > kMaxPort) return;
    Linnox_Failure f{};
    f.code = code;
    f.requested = requested;
    f.transferred = transferred;
    char reason[64];
    const char *text = ErrorText(code, reason, sizeof reason);
    if (detail != nullptr) {
        // snprintf cuts the text to fit f.text.
        std::snprintf(f.text, sizeof f.text, "%s: %s: %s", what, detail, text);
    } else {
        std::snprintf(f.text, sizeof f.text, "%s: %s", what, text);
    }
    Record &r = Records()[port];
    // The record is built before locking, so the lock covers only the copy.
    std::lock_guard guard(r.lock);
    r.failure = f;
}

}  // namespace linnox

extern "C" LINNOX_API int Linnox_GetLastFailure(uint8_t port, Linnox_Failure *failure)
{
    // A port never noted still returns 1, with a zero-filled record.
    if (port > linnox::kMaxPort || failure == nullptr) return 0;
    linnox::Record &r = linnox::Records()[port];
    std::lock_guard guard(r.lock);
    *failure = r.failure;
    return 1;
}
