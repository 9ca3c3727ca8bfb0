#pragma once

// A program run as a child process of the test: its arguments, environment,
// directory and standard streams chosen, its output collected, waited for with
// a time limit and ended (SIGTERM, then SIGKILL) if it is still running when
// the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Where one of the child's standard streams goes.
enum class Stream {
    Inherit,  // the test's own
    Null,     // /dev/null
    Capture,  // a pipe the test reads
    Closed,   // a pipe nobody reads: writing to it fails (SIGPIPE)
    File,     // ChildCommand::outputFile (standard output only)
};

struct ChildCommand {
    // argv[0] is the program; a name without '/' is looked for on PATH.
    std::vector<std::string> argv;
    // The child's whole environment; the test's own when not given.
    std::optional<std::vector<std::string>> environment;
    std::filesystem::path directory;  // empty: the test's current one
    Stream in = Stream::Inherit;      // Inherit or Null
    Stream out = Stream::Inherit;
    Stream err = Stream::Inherit;  // any but File
    std::filesystem::path outputFile;
    int keepFd = -1;  // a close-on-exec descriptor the child keeps open
};

class ChildProcess {
   public:
    static constexpr int kRunning = -1;

    explicit ChildProcess(ChildCommand command);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Its exit status (128 + signal when a signal ended it), or kRunning
    // when it still runs after `ms`. Captured output is read meanwhile.
    int Wait(int ms);
    void Signal(int signal) const;
    // SIGTERM, then SIGKILL if it has not ended within `graceMs`; its status.
    int Stop(int graceMs = 5000);

    // Standard output up to the next line end (not included), waiting at most
    // `ms`; what came when the time ran out or the output ended.
    std::string ReadLine(int ms);
    // Reads captured output until both pipes end or `ms` pass; false on time-out.
    bool ReadToEnd(int ms);
    const std::string &Out() const { return out_; }
    const std::string &Err() const { return err_; }

    double CpuSeconds() const { return cpuSeconds_; }
    // When its end was seen.
    std::chrono::steady_clock::time_point EndedAt() const { return endedAt_; }

   private:
    // Reads what the pipes hold, waiting at most ms; false once both ended.
    bool Pump(int ms);
    bool Reap(int options);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t lineStart_ = 0;  // where ReadLine goes on
    int status_ = kRunning;
    double cpuSeconds_ = 0.0;
    std::chrono::steady_clock::time_point endedAt_;
};

struct RunResult {
    int status = -1;        // exit status, or 128 + signal
    bool timedOut = false;  // killed (SIGKILL) at the limit
    std::string out;        // when captured
    std::string err;
    double seconds = 0.0;  // wall time, start to end
    double cpuSeconds = 0.0;
    std::chrono::steady_clock::time_point endedAt;
};

// Runs a program to its end, killing it after limitSeconds; what is captured
// is read until its pipes end (a child of the program may hold them).
RunResult Run(ChildCommand command, double limitSeconds);

}  // namespace testsupport
