/*
 * Starts and reaps the child processes of the whole-program tests. SimChild forks the simulator
 * with its link and report paths, reads its standard output through a pipe until the first newline
 * to learn that the line is ready, and finish() sends SIGTERM and waits; the destructor calls
 * finish(). RunChild runs one program with null standard streams, in a given directory and with
 * exactly the given environment. It polls the program every 2 ms, kills it past its limit, and
 * returns its wall time, CPU time and status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace reliability {

namespace {

// argv/envp are built before fork: the child may only exec.
struct CStrings {
    explicit CStrings(const std::vector<std::string> &items) : storage(items)
    {
        // Each pointer aims into a string of storage, so storage is never touched after this; a
        // copied CStrings would still point into the original's strings.
        for (std::string &s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
};

double Seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

SimChild::SimChild(const std::string &binary, const std::vector<std::string> &options,
                   const std::filesystem::path &linkPath, const std::filesystem::path &reportPath)
{
    std::vector<std::string> args = {binary, "--symlink", linkPath.string(), "--report",
                                     reportPath.string()};
    args.insert(args.end(), options.begin(), options.end());
    CStrings argv(args);
    int fds[2];
    // On failure pid_ stays -1 and started_ false, so finish() does nothing.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::execv(argv.pointers[0], argv.pointers.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The first output line (the slave's path) says the line is ready.
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Waits up to 10 s for each byte; if the child ends before writing a newline, read returns 0
    // and started_ stays false.
    while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1) {
        if (c == '\n') {
            started_ = true;
            break;
        }
    }
    ::close(fds[0]);
}

SimChild::~SimChild()
{
    finish();
}

void SimChild::finish()
{
    // A pid_ of zero or below means no child or one already reaped, so a second finish() is
    // harmless.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

RunOutcome RunChild(const std::string &program, const std::vector<std::string> &args,
                    const std::vector<std::string> &environment,
                    const std::filesystem::path &directory, double limitSeconds)
{
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    CStrings argv(all);
    CStrings envp(environment);
    const std::string dir = directory.string();

    RunOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // The chdir and exec failures both show up as status 127.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execve(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
        ::_exit(127);
    }
    // A failed fork returns status -1 and no times.
    if (pid < 0) return outcome;
    const auto limit = std::chrono::duration<double>(limitSeconds);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > limit) {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        // Short enough that the measured time of a whole run is its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.endedAt = std::chrono::steady_clock::now();
    outcome.seconds = std::chrono::duration<double>(outcome.endedAt - start).count();
    // The CPU time is the child's own, from the rusage wait4 fills when it reaps it.
    outcome.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // A run killed by SIGKILL (9) after its limit reports 128 + 9 = 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace reliability
