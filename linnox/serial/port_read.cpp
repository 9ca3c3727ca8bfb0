#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "serial/port_transfer.h"
#include "serial/wait.h"
#include "serial/wire_trace.h"

namespace linnox::serial {

namespace {

enum class Step { kDone, kWait, kHangUp, kFailed };

// One non-blocking read() into the read-ahead buffer (which is empty here).
Step Fill(ReadAhead &ahead, int fd, std::uint8_t port)
{
    for (;;) {
        const ssize_t n = ::read(fd, ahead.bytes.data(), ahead.bytes.size());
        if (n > 0) {
            TraceWire(port, TraceDirection::kRead, ahead.bytes.data(), static_cast<std::size_t>(n));
            ahead.head = 0;
            ahead.tail = static_cast<std::size_t>(n);
            return Step::kDone;
        }
        // With VMIN 1 and O_NONBLOCK an empty line gives EAGAIN; 0 or EIO means
        // the line was hung up (unplugged, or the far side of a pty closed).
        if (n == 0 || errno == EIO) return Step::kHangUp;
        if (errno == EAGAIN) return Step::kWait;
        if (errno != EINTR) return Step::kFailed;
    }
}

}  // namespace

int ReadDevice(ReadCall &call)
{
    PortState &p = call.p;
    std::size_t &got = call.got;
    const auto &[limits, start, total] = call.limits;
    ReadAhead &ahead = p.readAhead;
    const std::chrono::milliseconds interval(limits.readInterval);
    Clock::time_point lastByte = start;

    const int fd = p.fds.device.get();
    pollfd waits[3] = {{fd, POLLIN, 0},
                       {p.fds.purgeSignal.get(), POLLIN, 0},
                       {p.fds.closeSignal.get(), POLLIN, 0}};
    bool lineDown = false;
    for (;;) {
        if (p.purgeEpoch.load(std::memory_order_acquire) != call.epoch) {
            ahead.clear();
            return ECANCELED;
        }
        switch (Fill(ahead, fd, call.port)) {
            case Step::kDone:
                p.reopenedWithoutData.store(false, std::memory_order_relaxed);
                got += ahead.take(call.buffer + got, call.count - got);
                if (got == call.count) return 0;
                lastByte = Clock::now();
                continue;
            case Step::kWait:
                if (!lineDown) break;
                [[fallthrough]];
            case Step::kHangUp: {
                const std::uint64_t generation = p.generation;
                call.use.release();
                ReopenAfterHangUp(p, call.port, generation);
                return EIO;
            }
            case Step::kFailed:
                return errno;
        }

        std::optional<Clock::time_point> deadline = total;
        if (got > 0 && limits.readInterval != 0) deadline = Earlier(deadline, lastByte + interval);
        const int timeout = PollTimeout(deadline, Clock::now());
        if (timeout == 0) return ETIMEDOUT;
        for (auto &w : waits) w.revents = 0;
        if (::poll(waits, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (waits[2].revents != 0 || (waits[0].revents & POLLNVAL) != 0) return ECANCELED;
        if (waits[1].revents != 0) Drain(waits[1].fd);
        // Bytes still queued are read first; the read() after them reports
        // the hang-up, and lineDown stops a poll that would return at once.
        lineDown = (waits[0].revents & (POLLHUP | POLLERR)) != 0;
    }
}

}  // namespace linnox::serial
