#pragma once

#include <cstdint>
#include <optional>

#include "serial/line_timing.h"

// Line settings through the kernel's termios2 interface. Kept apart from
// <termios.h>, which cannot share a translation unit with <asm/termbits.h>.
namespace linnox::serial {

// Puts the line into raw 8-bit mode at any baud rate: no parity, no flow
// control of any kind, stop bits as the device had them. Reads the settings
// back; nothing when the device refused them or reports another rate (beyond
// a 3 % tolerance for clock rounding), else the line's rate and bits per byte
// as the device reports them. Baud 0 would hang the line up: refused.
std::optional<LineTiming> ConfigureRawLine(int fd, std::uint32_t baud);

// Asks the driver to deliver received bytes at once (USB adapters otherwise
// batch them for up to 16 ms). Best effort: a driver without serial flags (a
// pty) or one that refuses is left as it was. Gives the flags before the
// change when they were changed, for RestoreSerialFlags at close.
std::optional<int> RequestLowLatency(int fd);
void RestoreSerialFlags(int fd, int flags);

}  // namespace linnox::serial
