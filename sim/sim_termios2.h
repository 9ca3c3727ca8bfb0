#pragma once

// The line settings the host applied to the slave, read through the master.
// Kept in its own file: <asm/termbits.h> cannot share a translation unit with
// <termios.h>.

#include <cstdint>
#include <optional>

namespace lbtsim {

struct LineSettings {
    std::uint32_t baud = 0;
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0;
    std::uint32_t lflag = 0;
    bool operator==(const LineSettings &) const = default;
};

std::optional<LineSettings> ReadLineSettings(int masterFd);

}  // namespace lbtsim
