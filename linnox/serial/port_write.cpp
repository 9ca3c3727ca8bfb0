#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "serial/port_io.h"
#include "serial/wait.h"
#include "serial/wire_trace.h"

namespace linnox::serial {

int WritePort(PortState &p, std::uint8_t port, const std::uint8_t *data, std::uint16_t count)
{
    // Held for the whole call: two threads' short writes must not interleave.
    std::lock_guard<std::mutex> writeLock(p.writeLock);
    PortUse use(p);
    if (!use) return 0;

    const Timeouts limits = p.timeouts();
    std::optional<Clock::time_point> deadline;
    if (auto limit = TotalLimit(limits.writePerByte, limits.writeConstant, count)) {
        deadline = Clock::now() + *limit;
    }
    pollfd waits[2] = {{p.fds.device.get(), POLLOUT, 0}, {p.fds.closeSignal.get(), POLLIN, 0}};
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(waits[0].fd, data + sent, count - sent);
        if (n > 0) {
            TraceWire(port, TraceDirection::kWrite, data + sent, static_cast<std::size_t>(n));
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return 0;
        const int timeout = PollTimeout(deadline, Clock::now());
        if (timeout == 0) return 0;
        for (auto &w : waits) w.revents = 0;
        if (::poll(waits, 2, timeout) < 0 && errno != EINTR) return 0;
        if (waits[1].revents != 0) return 0;
        if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return 0;
    }
    return 1;
}

}  // namespace linnox::serial
