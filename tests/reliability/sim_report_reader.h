#pragma once

// The few fields of lbtsim's JSON report that the whole-program tests judge.

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

struct SimReport {
    bool read = false;
    std::vector<std::string> commands;  // command names, in the order received
    std::vector<std::uint32_t> sectorsErased;
    std::vector<std::uint32_t> sectorsWritten;
    unsigned boots = 0;
    bool infoBlockValid = false;
    bool hungUp = false;
    std::uint64_t repeatsReceived = 0;  // DPL frames the host sent again
    std::int64_t lastBootUs = -1;       // monotonic clock; -1: no BOOT
    std::uint64_t wireTimeUs = 0;

    // ERASESECT and WRITESECT received: the commands that change the flash.
    unsigned FlashCommands() const;
};

SimReport ParseSimReport(const std::string &json);

}  // namespace reliability
