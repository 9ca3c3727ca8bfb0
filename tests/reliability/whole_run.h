#pragma once

// One upgrade as a user runs it: `dunmere -a -p 1 -b BAUD [-d CODE]` against
// lbtsim (pacing the line, met in its normal firmware), timed from the start
// of the process to its exit, with what the device saw and holds afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim_report_reader.h"

namespace reliability {

struct WholeRun {
    bool dpl = false;
    std::uint32_t baud = 115200;
    std::vector<std::string> simOptions;  // besides its line, report and dump
    double killAfterSeconds = 600.0;
};

struct WholeRunResult {
    bool simStarted = false;
    RunOutcome run;
    std::string log;  // log.txt
    SimReport report;
    // Empty when the flash holds the built-in image's bytes wherever the
    // image has some; otherwise where it does not.
    std::string flashMismatch;
    // From the device taking BOOT to the exit of the process; negative
    // without a BOOT.
    double bootToExitSeconds = -1.0;
};

WholeRunResult RunWholeUpgrade(const WholeRun &setup);

}  // namespace reliability
