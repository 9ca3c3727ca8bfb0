#pragma once

// Checks a cable wired back on itself (TX to RX, RTS to CTS, DTR to DSR and
// DCD) through Linnox, the way Dunmere will use the port: at each baud rate
// a pattern goes out and is read back and compared.

#include <cstdint>
#include <string>
#include <vector>

namespace linnoxports {

struct RateResult {
    std::uint32_t baud = 0;
    bool opened = false;
    int sent = 0;
    int intact = 0;            // bytes back equal to those sent, in place
    double roundTripMs = 0.0;  // first byte written to last byte read
    std::string failure;       // Linnox's reason when it did not open
};

struct LineResult {
    const char *output;  // "RTS", "DTR"
    const char *input;   // "CTS", "DSR", "DCD"
    bool available = false;
    bool follows = false;
};

struct LoopbackResult {
    std::vector<RateResult> rates;
    std::vector<LineResult> lines;
    bool Passed() const;  // every rate opened and came back whole
};

LoopbackResult RunLoopback(std::uint8_t port);

// The report printed by linnox-ports --loopback.
std::string FormatLoopback(const LoopbackResult &result);

}  // namespace linnoxports
