#pragma once

// Runs the engine for real against the LBT simulator on a pseudo-terminal
// mapped to a Linnox port: a simulator per test, the engine's log captured
// line by line.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "simulator.h"
#include "support/sim_on_port.h"
#include "upg.h"

namespace e2e {

// The engine runs on the test's thread only, so the captured log needs no lock.
inline std::vector<std::string> &Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void StoreLine(std::string line)
{
    Lines().push_back(std::move(line));
}

inline std::string Log()
{
    std::string all;
    for (const auto &l : Lines()) all += l;
    return all;
}

// One simulated LBT reachable as port `port`.
class SimDevice {
   public:
    SimDevice(const lbtsim::Options &options, std::uint8_t port) : sim_(options, port)
    {
        EXPECT_TRUE(sim_.Started()) << sim_.Error();
        Lines().clear();
        Upg_SetLogSink(&logcapture::Sink<&StoreLine>);
    }
    // The engine lets go of the port before the device goes.
    ~SimDevice() { Upg_Stop(); }
    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    bool started() const { return sim_.Started(); }
    lbtsim::Simulator &sim() { return sim_.Sim(); }

   private:
    testsupport::SimOnPort sim_;
};

}  // namespace e2e
