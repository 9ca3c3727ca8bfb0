#pragma once

// The simulated LBT as its own process (the lbtsim program) on a
// pseudo-terminal, for tests that run the real programs against it. Its first
// output line, the slave's path, says the line is ready.

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace testsupport {

class LbtsimProcess {
   public:
    // options: lbtsim's own; report: where it writes its JSON report when it
    // ends; link: a symbolic link to the line, made by lbtsim, when not empty.
    LbtsimProcess(const std::string &binary, const std::vector<std::string> &options,
                  const std::filesystem::path &report = "/dev/null",
                  const std::filesystem::path &link = {});

    bool Started() const { return !slavePath_.empty(); }
    const std::string &SlavePath() const { return slavePath_; }

    // Ends it (SIGTERM) and waits: its report is complete afterwards. Its
    // exit status.
    int Stop() { return child_.Stop(); }

   private:
    static ChildCommand CommandFor(const std::string &binary,
                                   const std::vector<std::string> &options,
                                   const std::filesystem::path &report,
                                   const std::filesystem::path &link);

    ChildProcess child_;
    std::string slavePath_;
};

}  // namespace testsupport
