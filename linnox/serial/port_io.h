#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/port_state.h"

namespace linnox::serial {

// How a read or write that gave 0 ended: the bytes moved and an errno-like
// code.
struct Transfer {
    std::size_t done = 0;
    int code = 0;
};

// Reads exactly count (> 0) bytes under the port's time-outs: 1 when all
// came, 0 otherwise (the bytes that came are in buffer). A purge or a close
// from another thread ends the read with 0. A hung-up device is closed and
// opened again once, as a fresh opening; the read still gives 0.
int ReadPort(PortState &p, std::uint8_t port, std::uint8_t *buffer, std::uint16_t count,
             Transfer &t);

// Sends count bytes contiguously within the write time-out: 1 only when every
// byte went out.
int WritePort(PortState &p, std::uint8_t port, const std::uint8_t *data, std::uint16_t count,
              Transfer &t);

// Records why a call on port failed (Linnox_GetLastFailure); NoteRefusal
// returns 0 for the caller to return.
int NoteRefusal(std::uint8_t port, int code, const char *what);
void NoteTransfer(std::uint8_t port, const char *what, std::uint16_t requested, const Transfer &t);

}  // namespace linnox::serial

namespace linnox::serial {

// Puts all five time-outs of an open port in force: 1, or 0 when the port is
// not open (port 0: 1). Com_SetReadTimeout sets the read three; tests and
// benchmarks set the write ones too.
int ApplyTimeouts(std::uint8_t port, const Timeouts &t);

// The time-outs in force, or nothing when the port is not open.
std::optional<Timeouts> CurrentTimeouts(std::uint8_t port);

}  // namespace linnox::serial
