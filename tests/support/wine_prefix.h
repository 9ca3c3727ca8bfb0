#pragma once

// A wine prefix for running programs of the Windows build from tests. It is
// made once (wineboot) with every COM port, 1 to 32, mapped to a path of its
// own under the prefix, so that nothing run there can reach the machine's
// /dev/ttyS* (wine links COM1 to /dev/ttyS0 at every start unless the
// registry maps it). Port n leads to PortLink(n): a test has lbtsim make that
// link to its line. A wineserver kept up a few seconds past the last program
// makes each start take a tenth of a second instead of a second.

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace testsupport {

class WinePrefix {
   public:
    // Makes the prefix in folder unless it is there already (several test
    // programs may ask at once: the first makes it under a lock).
    explicit WinePrefix(std::filesystem::path folder);

    // Empty when the prefix is ready; otherwise why not.
    const std::string &Problem() const { return problem_; }

    std::filesystem::path PortLink(int port) const;

    // wine running program with args, with the prefix's environment (and
    // nothing of the test's own that could reach a display).
    ChildCommand Command(const std::filesystem::path &program,
                         const std::vector<std::string> &args) const;
    std::vector<std::string> Environment() const;

   private:
    void Make();

    std::filesystem::path folder_;
    std::string problem_;
};

}  // namespace testsupport
