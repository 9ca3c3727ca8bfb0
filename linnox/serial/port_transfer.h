#pragma once

// The device side of a read or a write, one per platform. ReadPort and
// WritePort (port_transfer.cpp) take the port's lock and its gate, work out
// the call's limits and record how it ended; the platform moves the bytes.

#include <cstddef>
#include <cstdint>

#include "serial/port_state.h"

namespace linnox::serial {

// A read under way: readLock and the gate (use) are held, the read-ahead's
// bytes are already in buffer.
struct ReadCall {
    PortState &p;
    std::uint8_t port;
    std::uint8_t *buffer;
    std::uint16_t count;
    PortUse &use;         // released before a reopening after a hang-up
    std::uint64_t epoch;  // the purge epoch the read runs in
    TransferLimits limits;
    std::size_t got;  // bytes in buffer so far
};

// Reads the rest of call.count bytes from the device, updating call.got: 0
// when all came, otherwise an errno-like code.
int ReadDevice(ReadCall &call);

// A write under way: writeLock and the gate are held.
struct WriteCall {
    PortState &p;
    std::uint8_t port;
    const std::uint8_t *data;
    std::uint16_t count;
    TransferLimits limits;
    std::size_t sent;  // bytes handed to the device so far
};

// Sends call.count bytes and waits until they can have left the line,
// updating call.sent: 0 when all went, otherwise an errno-like code.
int WriteDevice(WriteCall &call);

}  // namespace linnox::serial
