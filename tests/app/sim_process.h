#pragma once

// lbtsim as a child process for the application's end-to-end tests; its
// first output line is the slave path. Needs LBTSIM_BINARY defined.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class SimProcess {
   public:
    // reportPath: where the simulator writes its JSON report when it ends.
    explicit SimProcess(const std::vector<std::string> &options,
                        const std::string &reportPath = "/dev/null")
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> args = {LBTSIM_BINARY, "--report", reportPath};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        output_ = ::fdopen(pipeFds[0], "r");
        char line[512] = {};
        if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
            slavePath_ = line;
            while (!slavePath_.empty() &&
                   (slavePath_.back() == '\n' || slavePath_.back() == '\r')) {
                slavePath_.pop_back();
            }
        }
    }
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    const std::string &SlavePath() const { return slavePath_; }

    // Ends the simulator; its report is complete afterwards.
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (output_ != nullptr) {
            std::fclose(output_);
            output_ = nullptr;
        }
    }

   private:
    pid_t pid_ = -1;
    std::FILE *output_ = nullptr;
    std::string slavePath_;
};
