#pragma once

// Runs the engine for real against the LBT simulator on a pseudo-terminal
// mapped to a Linnox port: a simulator per test, the engine's log captured
// line by line.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "simulator.h"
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
    SimDevice(const lbtsim::Options &options, std::uint8_t port) : sim_(options)
    {
        std::string error;
        started_ = sim_.Start(&error);
        EXPECT_TRUE(started_) << error;
        if (started_)
            setenv(("LINNOX_COM" + std::to_string(port)).c_str(), sim_.SlavePath().c_str(), 1);
        Lines().clear();
        Upg_SetLogSink(&logcapture::Sink<&StoreLine>);
    }
    ~SimDevice()
    {
        Upg_Stop();
        sim_.Finish();
    }
    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    bool started() const { return started_; }
    lbtsim::Simulator &sim() { return sim_; }

   private:
    lbtsim::Simulator sim_;
    bool started_ = false;
};

}  // namespace e2e
