#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "serial/overlapped_win32.h"
#include "serial/port_transfer.h"
#include "serial/win32_error.h"
#include "serial/wire_trace.h"

namespace linnox::serial {

namespace {

// MAXDWORD in the interval selects the device's "return at once" modes, which
// the time-out model has no use for: every wait is cut to one below it.
constexpr std::uint64_t kLongestDeviceWait = MAXDWORD - 1;

DWORD DeviceMs(std::uint64_t ms)
{
    return static_cast<DWORD>(std::min(ms, kLongestDeviceWait));
}

// The device's own time-outs are the model's (interval, per byte, constant):
// used as they are while the read has no byte yet and its total fits.
std::optional<COMMTIMEOUTS> NativeTimeouts(const Timeouts &limits, std::uint16_t count)
{
    const std::uint64_t total = std::uint64_t{limits.readPerByte} * count + limits.readConstant;
    const auto longest = static_cast<std::uint64_t>(kLongestLimit.count());
    if (total > std::min(longest, kLongestDeviceWait)) return std::nullopt;
    return COMMTIMEOUTS{DeviceMs(limits.readInterval), limits.readPerByte, limits.readConstant, 0,
                        0};
}

// Time-outs for the rest of a read already under way: a constant that ends
// it at the read's own deadline, or at the interval after its last byte,
// whichever comes first; nothing when that time has passed.
std::optional<COMMTIMEOUTS> RemainingTimeouts(const Timeouts &limits,
                                              std::optional<Clock::time_point> total,
                                              Clock::time_point lastByte)
{
    std::optional<Clock::time_point> end = total;
    if (limits.readInterval != 0) {
        end = Earlier(end, lastByte + std::chrono::milliseconds(limits.readInterval));
    }
    COMMTIMEOUTS t{DeviceMs(limits.readInterval), 0, 0, 0, 0};
    if (!end) return t;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    t.ReadTotalTimeoutConstant = DeviceMs(static_cast<std::uint64_t>(left));
    return t;
}

DWORD QueuedInput(OpenDevice &d)
{
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(d.device.get(), &errors, &status) != 0 ? status.cbInQue : 0;
}

}  // namespace

int ReadDevice(ReadCall &call)
{
    PortState &p = call.p;
    std::size_t &got = call.got;
    const std::uint16_t count = call.count;
    const auto &[limits, start, total] = call.limits;
    ReadAhead &ahead = p.readAhead;
    Clock::time_point lastByte = start;
    OpenDevice &d = p.fds;
    // Bytes already queued are all taken in one call; what the caller did not
    // ask for serves the next reads.
    const DWORD queued = QueuedInput(d);
    bool fillAhead = queued > 0;
    for (;;) {
        if (p.purgeEpoch.load(std::memory_order_acquire) != call.epoch) {
            ahead.clear();
            return ECANCELED;
        }
        const bool native = got == 0;
        std::optional<COMMTIMEOUTS> wanted =
            native ? NativeTimeouts(limits, count) : RemainingTimeouts(limits, total, lastByte);
        if (!wanted && native) wanted = RemainingTimeouts(limits, total, lastByte);
        if (!wanted) return ETIMEDOUT;
        if (!UseTimeouts(d, true, *wanted)) return ErrnoOf(GetLastError());

        std::uint8_t *into = call.buffer + got;
        DWORD asked = static_cast<DWORD>(count - got);
        if (fillAhead) {
            into = ahead.bytes.data();
            asked = std::min<DWORD>(queued, static_cast<DWORD>(ahead.bytes.size()));
        }
        DWORD moved = 0;
        const IoEnd end =
            RunOverlapped(d, d.read, true, into, asked, moved, &p.purgeEpoch, call.epoch);
        switch (end) {
            case IoEnd::kDone:
                break;
            case IoEnd::kAbortedAtOnce: {
                // The driver stopped taking reads (a line error, a device
                // gone): the port is opened afresh, as after a hang-up.
                const std::uint64_t generation = p.generation;
                call.use.release();
                ReopenAfterHangUp(p, call.port, generation);
                return EIO;
            }
            case IoEnd::kCancelled:
                if (p.purgeEpoch.load() != call.epoch) ahead.clear();
                return ECANCELED;
            case IoEnd::kFailed:
                return ErrnoOf(GetLastError());
        }
        if (moved > 0) {
            TraceWire(call.port, TraceDirection::kRead, into, moved);
            p.reopenedWithoutData.store(false, std::memory_order_relaxed);
            lastByte = Clock::now();
        }
        if (fillAhead) {
            fillAhead = false;
            ahead.head = 0;
            ahead.tail = moved;
            got += ahead.take(call.buffer + got, count - got);
        } else {
            got += moved;
        }
        if (got == count) return 0;
        // A read under the device's own time-outs that came back short ended
        // by them, as the model ends it.
        if (moved == 0 || (native && into == call.buffer)) return ETIMEDOUT;
    }
}

}  // namespace linnox::serial
