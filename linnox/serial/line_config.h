#pragma once

#include <cstdint>

// Line settings through the kernel's termios2 interface. Kept apart from
// <termios.h>, which cannot share a translation unit with <asm/termbits.h>.
namespace linnox::serial {

// Puts the line into raw 8-bit mode at any baud rate: no parity, no flow
// control of any kind, stop bits as the device had them. Reads the settings
// back; false when the device refused them or reports another rate (beyond a
// 3 % tolerance for clock rounding). Baud 0 would hang the line up: refused.
bool ConfigureRawLine(int fd, std::uint32_t baud);

// Asks the driver to deliver received bytes at once (USB adapters otherwise
// batch them for up to 16 ms). Best effort: failure changes nothing.
void RequestLowLatency(int fd);

}  // namespace linnox::serial
