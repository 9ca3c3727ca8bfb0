#pragma once

// One upgrade as a user runs it: `dunmere -a -p N -b BAUD [-d CODE]` against
// lbtsim (pacing the line, met in its normal firmware), timed from the start
// of the process to its exit, with what the device saw and holds afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_report_reader.h"
#include "support/child_process.h"

namespace reliability {

// A program other than the Linux dunmere built beside the tests: its command
// before dunmere's own arguments (wine and the program), its environment,
// the port it is run on and the path that port leads to, where lbtsim makes
// the link to its line.
struct ProgramOnPort {
    std::vector<std::string> command;
    std::vector<std::string> environment;
    int port = 1;
    std::string portLink;
};

struct WholeRun {
    bool dpl = false;
    std::optional<std::uint32_t> baud = 115200;  // none: no -b, the program's own
    std::vector<std::string> simOptions;         // besides its line, report and dump
    bool compareFlash = true;  // the device dumps its flash to compare with the image
    double killAfterSeconds = 600.0;
    std::string simBinary;                 // empty: the lbtsim built beside the tests
    std::optional<ProgramOnPort> program;  // none: the Linux dunmere on COM1
    bool captureOutput = false;            // standard output into run.out
};

struct WholeRunResult {
    bool simStarted = false;
    testsupport::RunResult run;
    std::string log;  // log.txt
    SimReport report;
    // Empty when the flash holds the built-in image's bytes wherever the
    // image has some (or when not compared); otherwise where it does not.
    std::string flashMismatch;
    // From the device taking BOOT to the exit of the process; negative
    // without a BOOT.
    double bootToExitSeconds = -1.0;
};

WholeRunResult RunWholeUpgrade(const WholeRun &setup);

// Empty when flash (a dump of the device's flash) holds the built-in image's
// bytes wherever the image has some; otherwise where it does not.
std::string FlashMismatch(const std::string &flash);

}  // namespace reliability
