#pragma once

#include <cstdint>

namespace linnox::serial {

// The modem lines a caller can name.
enum class ModemLine { kDtr, kRts, kDcd, kCts, kRi, kDsr };

// Raises or lowers an output line of an open port: 1 when the device took it.
int SetLine(std::uint8_t port, ModemLine line, bool on);

// Reads the modem status once and reports one input line: 1 with *state set,
// 0 (state untouched) when the port is not open or has no modem lines.
int GetLine(std::uint8_t port, ModemLine line, int *state);

}  // namespace linnox::serial
