#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>

#include "serial/wire_trace_sink.h"

namespace linnox::serial {

namespace {

int gFd = -1;
// Only a pipe, FIFO or socket can raise SIGPIPE; a file or terminal needs no
// signal handling around its writes.
bool gMayRaisePipe = false;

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

}  // namespace

std::size_t WriteTraceSome(const char *text, std::size_t size)
{
    std::optional<QuietPipe> quiet;
    if (gMayRaisePipe) quiet.emplace();
    for (;;) {
        const ssize_t n = ::write(gFd, text, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EPIPE && quiet) quiet->NoteEpipe();
        return 0;
    }
}

int FormatTraceTime(char *out, std::size_t room)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    return std::snprintf(out, room, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                         now.tv_nsec / 1000);
}

int OpenTraceSink(const char *path)
{
    // O_NONBLOCK: a FIFO without a reader fails here (tracing stays off)
    // instead of holding up the port's opening until a reader comes.
    const int fd =
        ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return errno;
    struct stat info {};
    gMayRaisePipe = ::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    gFd = fd;
    return 0;
}

}  // namespace linnox::serial
