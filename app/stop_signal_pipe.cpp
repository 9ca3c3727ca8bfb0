/*
 * A file-scope pipe carries one byte per signal from the handler to Drain. The constructor opens
 * it and installs the handlers, and the destructor restores the old handlers before closing both
 * ends.
 */
#include "stop_signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The pipe the handler writes into: read end 0, write end 1.
int signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int)
{
    // write may change errno inside whatever code the signal interrupted, so it is put back.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds an unread request: losing this one is fine.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

StopSignalPipe::StopSignalPipe()
{
    // Non-blocking, so the handler's write on a full pipe fails instead of hanging, and Drain
    // stops once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &action, &previous_[i]);
    }
}

StopSignalPipe::~StopSignalPipe()
{
    if (signalPipe[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

int StopSignalPipe::ReadFd() const
{
    return signalPipe[0];
}

bool StopSignalPipe::Drain()
{
    char bytes[16];
    bool signalled = false;
    while (signalPipe[0] >= 0 && ::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        signalled = true;
    }
    return signalled;
}
