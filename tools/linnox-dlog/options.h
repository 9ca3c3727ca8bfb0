#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Command line of linnox-dlog.
struct DlogToolOptions {
    int port = -1;                        // -p: record this serial port (1 to 32)
    std::string readFile;                 // -r: read a recorded log file offline
    std::string pattern;                  // -f: strftime pattern of the log files (UTC)
    std::uint32_t period = 0;             // -t: rotation period in seconds
    std::int64_t stopAfter = -1;          // -s: seconds to record; -1: until interrupted
    bool notifyZsu = false;               // -z
    bool recordOnly = false;              // -n: print no lines
    std::vector<std::string> interfaces;  // -i: only these interfaces
};

// Parses argv into options; on a bad command line returns false with error
// set to a one-line reason.
bool ParseDlogToolOptions(int argc, char **argv, DlogToolOptions &options, std::string &error);

extern const char *const kDlogToolUsage;
