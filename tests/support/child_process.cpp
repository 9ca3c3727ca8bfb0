/*
 * Starts a program as a forked child with its streams redirected, then tracks it from the parent
 * through its capture pipes and its pid. Everything the child needs (argv, envp, paths, pipes) is
 * prepared before fork, so the child only changes directory, redirects, execs, or exits with
 * status 127. Wait, ReadLine and ReadToEnd all loop over Pump, which polls the capture pipes,
 * appends to out_ and err_, and closes each pipe once it ends. Reap records the status, end time
 * and CPU time once. Stop and the destructor go from SIGTERM to SIGKILL, and Run puts these under
 * one deadline.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// argv/envp are built before fork: the child only redirects and execs.
struct CStrings {
    // The strings are copied so the char pointers stay valid for the object's life; the trailing
    // nullptr ends the array as exec requires.
    explicit CStrings(const std::vector<std::string> &items) : storage(items)
    {
        for (std::string &s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
};

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe PipeFor(Stream stream)
{
    int fds[2];
    // Only Capture and Closed get a pipe; other streams, or a failed pipe2, give {-1,-1}.
    // O_CLOEXEC keeps both ends out of the exec'd program except where dup2 copies the write end
    // onto a standard descriptor.
    if ((stream != Stream::Capture && stream != Stream::Closed) || ::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    return {fds[0], fds[1]};
}

// In the child: points `target` at what `stream` asks for.
void Redirect(Stream stream, int target, int pipeWrite, const char *file)
{
    int fd = -1;
    switch (stream) {
        case Stream::Inherit:
            return;
        case Stream::Null:
            fd = ::open("/dev/null", O_RDWR);
            break;
        case Stream::Capture:
        case Stream::Closed:
            fd = pipeWrite;
            break;
        case Stream::File:
            // Only standard output has a file to go to; elsewhere it stays as is.
            if (file != nullptr) fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
    }
    // The copy dup2 makes has no close-on-exec flag, so it survives exec; when fd stays -1
    // (Inherit, a failed open, File with no name) the target is left as it was.
    if (fd >= 0) ::dup2(fd, target);
}

int MsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Truncated to whole milliseconds and clamped at zero, so a deadline 0.4 ms away counts as
    // reached.
    return left > 0 ? static_cast<int>(left) : 0;
}

double Seconds(const timeval &t)
{
    // E.g. tv_sec 2 and tv_usec 250000 give 2.25.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

ChildProcess::ChildProcess(ChildCommand command)
{
    // With no program, pid_ stays -1 and Started() is false.
    if (command.argv.empty()) return;
    CStrings argv(command.argv);
    std::optional<CStrings> envp;
    if (command.environment) envp.emplace(*command.environment);
    const std::string directory = command.directory.string();
    const std::string outputFile = command.outputFile.string();
    // E.g. "ls" is searched on PATH with execvpe, while "./ls" or "/bin/ls" is run as given with
    // execve.
    const bool searchPath = command.argv[0].find('/') == std::string::npos;
    const Pipe out = PipeFor(command.out);
    const Pipe err = PipeFor(command.err);

    pid_ = ::fork();
    if (pid_ == 0) {
        // A failed chdir ends the child with 127, the same status as a failed exec.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
        Redirect(command.in, STDIN_FILENO, -1, nullptr);
        Redirect(command.out, STDOUT_FILENO, out.write, outputFile.c_str());
        Redirect(command.err, STDERR_FILENO, err.write, nullptr);
        // Clearing the descriptor flags drops FD_CLOEXEC, so keepFd stays open across exec.
        if (command.keepFd >= 0) ::fcntl(command.keepFd, F_SETFD, 0);
        char **env = envp ? envp->pointers.data() : environ;
        if (searchPath) {
            ::execvpe(argv.pointers[0], argv.pointers.data(), env);
        } else {
            ::execve(argv.pointers[0], argv.pointers.data(), env);
        }
        ::_exit(127);
    }
    // The parent closes its write ends, or reads would never see end of file after the child and
    // its descendants close theirs.
    for (const Pipe &p : {out, err}) {
        if (p.write >= 0) ::close(p.write);
    }
    // A closed stream's reader is gone from the start.
    if (command.out == Stream::Closed) ::close(out.read);
    if (command.err == Stream::Closed) ::close(err.read);
    // Fork failed: the capture read ends are closed too, and a negative pid_ makes Started()
    // false.
    if (pid_ < 0) {
        if (command.out == Stream::Capture) ::close(out.read);
        if (command.err == Stream::Capture) ::close(err.read);
        return;
    }
    if (command.out == Stream::Capture) outFd_ = out.read;
    if (command.err == Stream::Capture) errFd_ = err.read;
}

ChildProcess::~ChildProcess()
{
    if (Started()) Stop();
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool ChildProcess::Pump(int ms)
{
    pollfd fds[2];
    std::string *texts[2];
    int *owners[2];
    nfds_t count = 0;
    for (auto [fd, text] : {std::pair{&outFd_, &out_}, std::pair{&errFd_, &err_}}) {
        if (*fd < 0) continue;
        fds[count] = {*fd, POLLIN, 0};
        texts[count] = text;
        owners[count++] = fd;
    }
    if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    // A time-out or poll error returns true because the pipes are still open.
    if (::poll(fds, count, ms) <= 0) return true;
    for (nfds_t k = 0; k < count; ++k) {
        if (fds[k].revents == 0) continue;
        char buffer[4096];
        // Each ready pipe is read once per call, at most 4096 bytes; end of file or any read error
        // but EINTR closes it and sets its member to -1.
        const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
        if (n > 0) {
            texts[k]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*owners[k]);
            *owners[k] = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::Reap(int options)
{
    // Only the first successful wait4 records a status; later calls keep it.
    if (status_ != kRunning) return true;
    int raw = 0;
    rusage usage{};
    if (::wait4(pid_, &raw, options, &usage) != pid_) return false;
    endedAt_ = Clock::now();
    cpuSeconds_ = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // E.g. exit(3) gives 3, and SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

int ChildProcess::Wait(int ms)
{
    // A child that never started leaves status_ at kRunning.
    if (!Started()) return status_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Reap(WNOHANG)) return status_;
        const int left = MsLeft(deadline);
        if (left == 0) return kRunning;
        // Short steps, so that the measured end of a run is its own.
        Pump(std::min(left, 2));
    }
}

void ChildProcess::Signal(int signal) const
{
    // Only an unreaped child is signalled, so a pid the system may have reused is never hit.
    if (Started() && status_ == kRunning) ::kill(pid_, signal);
}

int ChildProcess::Stop(int graceMs)
{
    if (!Started() || status_ != kRunning) return status_;
    Signal(SIGTERM);
    // Wait drains captured output during the grace time; SIGKILL and a blocking Reap(0) then make
    // sure a status exists.
    if (Wait(graceMs) == kRunning) {
        Signal(SIGKILL);
        Reap(0);
    }
    return status_;
}

std::string ChildProcess::ReadLine(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto end = out_.find('\n', lineStart_);
        if (end != std::string::npos || outFd_ < 0 || MsLeft(deadline) == 0) {
            const std::size_t stop = end != std::string::npos ? end : out_.size();
            std::string line = out_.substr(lineStart_, stop - lineStart_);
            // E.g. out_ "ab\ncd": the first call returns "ab" and moves to 3; once the pipe ends,
            // the next returns "cd" and moves to 5. A partial line returned at time-out is
            // consumed as well.
            lineStart_ = end != std::string::npos ? end + 1 : out_.size();
            return line;
        }
        Pump(MsLeft(deadline));
    }
}

bool ChildProcess::ReadToEnd(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (outFd_ >= 0 || errFd_ >= 0) {
        const int left = MsLeft(deadline);
        if (left == 0) return false;
        Pump(left);
    }
    return true;
}

RunResult Run(ChildCommand command, double limitSeconds)
{
    RunResult result;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(limitSeconds));
    ChildProcess child(std::move(command));
    if (!child.Started()) return result;
    // On time-out the child is killed and its pipes are not drained further; Stop(0) then reaps
    // it.
    if (child.Wait(MsLeft(deadline)) == ChildProcess::kRunning) {
        result.timedOut = true;
        child.Signal(SIGKILL);
    } else if (!child.ReadToEnd(MsLeft(deadline))) {
        result.timedOut = true;  // a child of its own still holds the output
    }
    result.status = child.Stop(0);
    result.out = child.Out();
    result.err = child.Err();
    result.endedAt = child.EndedAt();
    // Measured from before fork to the end Reap saw, not to the end of reading.
    result.seconds = std::chrono::duration<double>(result.endedAt - start).count();
    result.cpuSeconds = child.CpuSeconds();
    return result;
}

}  // namespace testsupport
