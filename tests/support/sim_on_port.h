#pragma once

// The simulated LBT in the test's own process on a pseudo-terminal, reached
// as Linnox port `port` (LINNOX_COM<port> names its line). Finished at the end.

#include <cstdint>
#include <string>

#include "simulator.h"

namespace testsupport {

class SimOnPort {
   public:
    SimOnPort(const lbtsim::Options &options, std::uint8_t port);
    ~SimOnPort() { sim_.Finish(); }
    SimOnPort(const SimOnPort &) = delete;
    SimOnPort &operator=(const SimOnPort &) = delete;

    bool Started() const { return started_; }
    const std::string &Error() const { return error_; }  // why it did not start
    lbtsim::Simulator &Sim() { return sim_; }

   private:
    lbtsim::Simulator sim_;
    bool started_ = false;
    std::string error_;
};

}  // namespace testsupport
