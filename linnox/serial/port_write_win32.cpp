#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "serial/overlapped_win32.h"
#include "serial/port_transfer.h"
#include "serial/win32_error.h"
#include "serial/wire_trace.h"

namespace linnox::serial {

namespace {

constexpr std::uint64_t kLongestDeviceWait = MAXDWORD - 1;

// The device's write time-outs are the model's; a total beyond what the
// device can count is given as one constant.
COMMTIMEOUTS WriteTimeouts(const Timeouts &limits, std::uint16_t count)
{
    const std::uint64_t total = std::uint64_t{limits.writePerByte} * count + limits.writeConstant;
    const auto longest = std::min<std::uint64_t>(static_cast<std::uint64_t>(kLongestLimit.count()),
                                                 kLongestDeviceWait);
    if (total <= longest) return COMMTIMEOUTS{0, 0, 0, limits.writePerByte, limits.writeConstant};
    return COMMTIMEOUTS{0, 0, 0, 0, static_cast<DWORD>(longest)};
}

DWORD QueuedOutput(OpenDevice &d)
{
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(d.device.get(), &errors, &status) != 0 ? status.cbOutQue : 0;
}

// Sleeps until `until` on the port's waitable timer, to a fraction of a
// millisecond where Windows offers it: a byte at 921600 baud takes 11
// microseconds. False when the port is closed meanwhile.
bool SleepUntil(OpenDevice &d, Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
    if (left.count() <= 0) return true;
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<LONGLONG>(1, left.count() / 100);  // relative, 100 ns units
    if (SetWaitableTimer(d.lineTimer.get(), &due, 0, nullptr, nullptr, FALSE) == 0) return false;
    const HANDLE waits[2] = {d.lineTimer.get(), d.closeSignal.get()};
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

// Waits until every byte written can have left the line: the driver's output
// queue is empty and the line's own time for the bytes has passed (no line
// sends faster than its rate, and a driver may report its queue empty while
// its adapter still holds bytes). False when the deadline or a close comes
// first.
bool WaitUntilSent(PortState &p, std::optional<Clock::time_point> deadline)
{
    OpenDevice &d = p.fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point idle = p.lineIdleAt;
        if (now >= idle) {
            const DWORD queued = QueuedOutput(d);
            if (queued == 0) return true;
            idle = now + std::max<std::chrono::nanoseconds>(WireTime(p.line, queued),
                                                            std::chrono::microseconds(100));
        }
        if (deadline && now >= *deadline) return false;
        if (!SleepUntil(d, *Earlier(idle, deadline))) return false;
    }
}

}  // namespace

int WriteDevice(WriteCall &call)
{
    PortState &p = call.p;
    const std::uint16_t count = call.count;
    const auto &[limits, start, deadline] = call.limits;
    OpenDevice &d = p.fds;
    if (count > 0) {
        if (!UseTimeouts(d, false, WriteTimeouts(limits, count))) {
            return ErrnoOf(GetLastError());
        }
        DWORD moved = 0;
        // The device reads the bytes from data; it does not change them.
        void *bytes = const_cast<std::uint8_t *>(call.data);
        const IoEnd end = RunOverlapped(d, d.write, false, bytes, count, moved, nullptr, 0);
        if (moved > 0) {
            TraceWire(call.port, TraceDirection::kWrite, call.data, moved);
            call.sent = moved;
            // The bytes could not start on the line before this write did,
            // nor before the line was idle, and they go one after another.
            p.lineIdleAt = std::max(p.lineIdleAt, start) + WireTime(p.line, moved);
        }
        if (end == IoEnd::kCancelled) return ECANCELED;
        if (end != IoEnd::kDone) return ErrnoOf(GetLastError());
        if (call.sent < count) return ETIMEDOUT;
    }
    return WaitUntilSent(p, deadline) ? 0 : ETIMEDOUT;
}

}  // namespace linnox::serial
