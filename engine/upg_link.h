#pragma once

// The serial links the engine opens. The programmer is reached over the
// transport the operator chose (a DPL link or the bare serial port); the AT
// steps talk to the device's normal firmware on the bare serial port,
// whatever the transport: a DPL link's receive thread would take the answers.

#include <cstdint>

// Dpl_Open / Dpl_Close when useDpl is set, else Com_Open / Com_Close.
int Upg_LinkOpen(int useDpl, std::uint8_t port, std::uint32_t baud);
int Upg_LinkClose(int useDpl, std::uint8_t port);

// Com_Open / Com_Close for the AT steps.
int Upg_AtPortOpen(std::uint8_t port, std::uint32_t baud);
int Upg_AtPortClose(std::uint8_t port);
