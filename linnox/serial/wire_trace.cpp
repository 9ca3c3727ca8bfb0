#include "serial/wire_trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

namespace linnox::serial {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// "2026-12-16T11:36:01.123456Z port 255 write 65535:" and a dropped-lines
// note fit in this; every byte adds three characters, the line end one.
constexpr std::size_t kHeadRoom = 160;
constexpr std::size_t kLineRoom = kHeadRoom + 3 * 65535 + 1;

// The trace never waits for its reader: the descriptor is non-blocking, and
// a line that cannot go out whole at once is dropped and counted. A line the
// descriptor took only in part is finished before any other line is written,
// so that the file holds whole lines only. gTraceLock keeps the lines of two
// threads (a link's receive thread and its sender) apart and guards the rest.
std::mutex gTraceLock;
char gLine[kLineRoom];
// A line the descriptor took in part stays in gLine, from gUnsentAt to
// gUnsentSize, until it has gone out: no other line is built before that.
std::size_t gUnsentSize = 0;
std::size_t gUnsentAt = 0;
// Only a pipe, FIFO or socket can raise SIGPIPE; a file or terminal needs no
// signal handling around its writes.
bool gMayRaisePipe = false;
unsigned long long gDropped = 0;

// SIGPIPE blocked on this thread while the trace writes, so that a reader
// that went away turns into EPIPE instead of ending the process. A SIGPIPE
// the write raised is taken back; the process's own handling of the signal
// is left as it was.
class QuietPipe {
   public:
    QuietPipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~QuietPipe()
    {
        if (raised_ && !wasPending_) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    QuietPipe(const QuietPipe &) = delete;
    QuietPipe &operator=(const QuietPipe &) = delete;

    void NoteEpipe() { raised_ = true; }

   private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
    bool raised_ = false;
};

// Writes what the descriptor takes at once; the count written, 0 when it
// took nothing (full, gone, failing).
std::size_t WriteSome(int fd, const char *text, std::size_t size)
{
    std::optional<QuietPipe> quiet;
    if (gMayRaisePipe) quiet.emplace();
    for (;;) {
        const ssize_t n = ::write(fd, text, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EPIPE && quiet) quiet->NoteEpipe();
        return 0;
    }
}

// Finishes a line taken in part; true when nothing of it is left.
bool FlushUnsent(int fd)
{
    if (gUnsentAt == gUnsentSize) return true;
    gUnsentAt += WriteSome(fd, gLine + gUnsentAt, gUnsentSize - gUnsentAt);
    return gUnsentAt == gUnsentSize;
}

// "<time> port 3 write 3:" for a line, or the time alone for a note.
int FormatTime(char *out, std::size_t room)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    return std::snprintf(out, room, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                         now.tv_nsec / 1000);
}

}  // namespace

void ArmWireTrace()
{
    static std::once_flag armed;
    std::call_once(armed, [] {
        const char *path = std::getenv("LINNOX_TRACE");
        if (path == nullptr || *path == '\0') return;
        // O_NONBLOCK: a FIFO without a reader fails here (tracing stays off)
        // instead of holding up the port's opening until a reader comes.
        const int fd =
            ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd < 0) {
            // Asked for and not given: the one line Linnox prints about it.
            std::fprintf(stderr, "linnox: LINNOX_TRACE=%s cannot be opened (%s); no wire trace\n",
                         path, std::strerror(errno));
            return;
        }
        struct stat info {};
        gMayRaisePipe = ::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
        gTraceFd.store(fd, std::memory_order_release);
    });
}

void RecordWireTrace(std::uint8_t port, TraceDirection direction, const std::uint8_t *data,
                     std::size_t count)
{
    if (count > 65535) count = 65535;  // a port's chunk is never longer
    char time[48];
    const int timeSize = FormatTime(time, sizeof time);

    std::lock_guard<std::mutex> lock(gTraceLock);
    const int fd = gTraceFd.load(std::memory_order_acquire);
    if (!FlushUnsent(fd)) {
        ++gDropped;
        return;
    }
    std::size_t used = 0;
    if (gDropped != 0) {
        used += static_cast<std::size_t>(std::snprintf(
            gLine, kHeadRoom / 2, "%.*s trace dropped %llu lines\n", timeSize, time, gDropped));
    }
    used += static_cast<std::size_t>(std::snprintf(
        gLine + used, kHeadRoom - used, "%.*s port %u %s %zu:", timeSize, time,
        static_cast<unsigned>(port), direction == TraceDirection::kRead ? "read" : "write", count));
    for (std::size_t i = 0; i < count; ++i) {
        gLine[used++] = ' ';
        gLine[used++] = kHex[data[i] >> 4];
        gLine[used++] = kHex[data[i] & 15];
    }
    gLine[used++] = '\n';

    const std::size_t sent = WriteSome(fd, gLine, used);
    if (sent == 0) {
        ++gDropped;  // the note, if any, is written with the next line
        return;
    }
    gDropped = 0;
    if (sent < used) {
        gUnsentAt = sent;
        gUnsentSize = used;
    }
}

}  // namespace linnox::serial
