#pragma once

// Child processes for the whole-program tests: lbtsim on a pseudo-terminal
// (reached through a symbolic link) and one `dunmere -a` run, timed, with the
// CPU time it used.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace reliability {

// lbtsim with the given options, its line at `linkPath`, its report at
// `reportPath`. finish() ends it (SIGTERM) and waits until the report is written.
class SimChild {
   public:
    SimChild(const std::string &binary, const std::vector<std::string> &options,
             const std::filesystem::path &linkPath, const std::filesystem::path &reportPath);
    ~SimChild();
    SimChild(const SimChild &) = delete;
    SimChild &operator=(const SimChild &) = delete;

    bool started() const { return started_; }
    void finish();

   private:
    pid_t pid_ = -1;
    bool started_ = false;
};

struct RunOutcome {
    int status = -1;       // exit status, or 128 + signal
    double seconds = 0.0;  // wall time
    double cpuSeconds = 0.0;
    bool timedOut = false;
    std::chrono::steady_clock::time_point endedAt;  // when its end was seen
};

// Runs program with args in directory with exactly `environment`; kills it
// after limitSeconds.
RunOutcome RunChild(const std::string &program, const std::vector<std::string> &args,
                    const std::vector<std::string> &environment,
                    const std::filesystem::path &directory, double limitSeconds);

}  // namespace reliability
