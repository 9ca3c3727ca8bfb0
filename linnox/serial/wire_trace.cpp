#include "serial/wire_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace linnox::serial {

namespace {

// Lines are built here and written a buffer at a time; the lock keeps the
// lines of two threads (a link's receive thread and its sender) apart.
std::mutex gTraceLock;
char gTraceBuffer[4096];

constexpr char kHex[] = "0123456789abcdef";

void WriteAll(int fd, const char *text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a trace that cannot be written is dropped
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void ArmWireTrace()
{
    static std::once_flag armed;
    std::call_once(armed, [] {
        const char *path = std::getenv("LINNOX_TRACE");
        if (path == nullptr || *path == '\0') return;
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) gTraceFd.store(fd, std::memory_order_release);
    });
}

void RecordWireTrace(std::uint8_t port, TraceDirection direction, const std::uint8_t *data,
                     std::size_t count)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char head[96];
    const int headSize = std::snprintf(
        head, sizeof head,
        "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ port %u %s %zu:", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000,
        static_cast<unsigned>(port), direction == TraceDirection::kRead ? "read" : "write", count);

    std::lock_guard<std::mutex> lock(gTraceLock);
    const int fd = gTraceFd.load(std::memory_order_acquire);
    std::size_t used = 0;
    for (int i = 0; i < headSize; ++i) gTraceBuffer[used++] = head[i];
    for (std::size_t i = 0; i < count; ++i) {
        if (used + 4 > sizeof gTraceBuffer) {
            WriteAll(fd, gTraceBuffer, used);
            used = 0;
        }
        gTraceBuffer[used++] = ' ';
        gTraceBuffer[used++] = kHex[data[i] >> 4];
        gTraceBuffer[used++] = kHex[data[i] & 15];
    }
    gTraceBuffer[used++] = '\n';
    WriteAll(fd, gTraceBuffer, used);
}

}  // namespace linnox::serial
