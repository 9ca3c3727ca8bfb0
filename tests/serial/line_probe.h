#pragma once

#include <cstdint>
#include <optional>

// Reads a pseudo-terminal's line settings through termios2 (its own
// translation unit: <asm/termbits.h> and <termios.h> cannot meet).
namespace serialtest {

struct LineSettings {
    std::uint32_t outputSpeed;
    bool eightBits;
    bool parity;
    bool hardwareFlow;
    bool twoStopBits;
    bool canonical;
    bool echo;
    bool softwareFlow;
    bool outputProcessing;
};

std::optional<LineSettings> ProbeLine(int fd);

// Puts a cooked, flow-controlled line with the given stop bits, as a device
// might be left by another program.
bool MakeCooked(int fd, bool twoStopBits);

}  // namespace serialtest
