#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform.h"
#include "stop_signal_pipe.h"

void PrepareProcess()
{
    // A summary line that meets a closed pipe (dunmere -a | true) must not
    // end the program with SIGPIPE, nor a file size limit (prlimit --fsize,
    // a trace file under a quota) kill it mid-flash.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

// A thread waits on the signal pipe and on a pipe of its own that the
// destructor writes to when watching ends.
struct ConsoleStop::Watch {
    std::function<void()> onStop;
    StopSignalPipe signals;
    int quit[2] = {-1, -1};
    std::thread thread;

    void Loop()
    {
        for (;;) {
            pollfd fds[2] = {{signals.ReadFd(), POLLIN, 0}, {quit[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                continue;  // EINTR: a signal arrived; its byte is in the pipe
            }
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents != 0 && signals.Drain()) {
                onStop();
            }
        }
    }
};

ConsoleStop::ConsoleStop(std::function<void()> onStop) : watch_(std::make_unique<Watch>())
{
    watch_->onStop = std::move(onStop);
    if (watch_->signals.ReadFd() < 0 || ::pipe2(watch_->quit, O_CLOEXEC) != 0) {
        return;  // the signals keep their default action
    }
    watch_->thread = std::thread([watch = watch_.get()] { watch->Loop(); });
}

ConsoleStop::~ConsoleStop()
{
    if (watch_->thread.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(watch_->quit[1], &byte, 1);
        watch_->thread.join();
    }
    for (const int fd : watch_->quit) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}
