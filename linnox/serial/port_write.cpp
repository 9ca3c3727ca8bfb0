#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "serial/port_transfer.h"
#include "serial/wait.h"
#include "serial/wire_trace.h"

namespace linnox::serial {

namespace {

enum class Wake { kTime, kReady, kClosed, kFailed };

// Waits until `until` (or without limit) for the descriptor to be writable
// (events POLLOUT) or only for time to pass (events 0), with nanosecond
// precision: a byte at 921600 baud takes 11 microseconds, and rounding each
// wait up to a millisecond would add more than the byte itself. A close of
// the port ends the wait.
Wake WaitFor(const PortState &p, short events, std::optional<Clock::time_point> until)
{
    pollfd waits[2] = {{p.fds.closeSignal.get(), POLLIN, 0}, {p.fds.device.get(), events, 0}};
    const nfds_t count = events != 0 ? 2 : 1;
    for (;;) {
        timespec left{};
        if (until) {
            const auto ns = std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Clock::now())
                       .count());
            left.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            left.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        for (auto &w : waits) w.revents = 0;
        const int n = ::ppoll(waits, count, until ? &left : nullptr, nullptr);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Wake::kFailed;
        }
        if (waits[0].revents != 0) return Wake::kClosed;
        if (n == 0) return Wake::kTime;
        if ((waits[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Wake::kFailed;
        return Wake::kReady;
    }
}

// Bytes the driver still holds for sending; 0 when it cannot tell.
int QueuedForOutput(int fd)
{
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

// Waits until every byte written can have left the line: the driver's output
// queue is empty (what a UART or USB adapter reports) and the line's own time
// for the bytes has passed (a pty's queue is always empty, and no line sends
// faster than its rate). False when the deadline or a close comes first.
bool WaitUntilSent(PortState &p, std::optional<Clock::time_point> deadline)
{
    const int fd = p.fds.device.get();
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point idle = p.lineIdleAt;
        if (now >= idle) {
            const int queued = QueuedForOutput(fd);
            if (queued <= 0) return true;
            idle = now + std::max<std::chrono::nanoseconds>(
                             WireTime(p.line, static_cast<std::uint64_t>(queued)),
                             std::chrono::microseconds(100));
        }
        if (deadline && now >= *deadline) return false;
        if (WaitFor(p, 0, Earlier(idle, deadline)) != Wake::kTime) return false;
    }
}

}  // namespace

int WriteDevice(WriteCall &call)
{
    PortState &p = call.p;
    std::size_t &sent = call.sent;
    const std::uint16_t count = call.count;
    const std::optional<Clock::time_point> &deadline = call.limits.deadline;
    const int fd = p.fds.device.get();
    while (sent < count) {
        const ssize_t n = ::write(fd, call.data + sent, count - sent);
        if (n > 0) {
            TraceWire(call.port, TraceDirection::kWrite, call.data + sent,
                      static_cast<std::size_t>(n));
            sent += static_cast<std::size_t>(n);
            // The bytes start on the line once it is idle, one after another.
            p.lineIdleAt = std::max(p.lineIdleAt, Clock::now()) +
                           WireTime(p.line, static_cast<std::uint64_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return n == 0 ? EIO : errno;
        if (deadline && Clock::now() >= *deadline) return ETIMEDOUT;
        const Wake wake = WaitFor(p, POLLOUT, deadline);
        if (wake == Wake::kClosed) return ECANCELED;
        if (wake == Wake::kFailed) return EIO;
    }
    return WaitUntilSent(p, deadline) ? 0 : ETIMEDOUT;
}

}  // namespace linnox::serial
