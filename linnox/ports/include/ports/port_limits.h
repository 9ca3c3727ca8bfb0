#pragma once

// How many ports there are and the baud rates the programmer is run at.
// Linnox, Dunmere and the tools all count on these.

#include <array>
#include <cstddef>

namespace linnox::ports {

// Ports 1 to kPortCount (COM1 to COM32) name devices.
inline constexpr int kPortCount = 32;

// Linnox's per-port tables have one entry more, for port 0: the null port of
// the serial functions and the link, the offline port of the recorder and
// the filter.
inline constexpr std::size_t kPortTableSize = kPortCount + 1;

// The rates Dunmere's -b option accepts, slowest first; linnox-ports'
// loopback check tries each.
inline constexpr std::array<int, 8> kBaudRates = {9600,   19200,  38400,  57600,
                                                  115200, 230400, 460800, 921600};

}  // namespace linnox::ports
