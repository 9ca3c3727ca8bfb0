#pragma once

// Optional hex trace of the serial traffic. When LINNOX_TRACE names a file at
// the first opening of any port, every chunk of bytes read from or written to
// a port is appended to it as one line:
//   2026-12-16T11:36:01.123456Z port 3 write 3: 80 01 ff
// Off by default; when off, each read and write costs one load and branch.
// The trace never holds up the port: it is written without blocking, and
// lines its reader (a pipe, a FIFO, a terminal, a full disk) cannot take at
// once are dropped; the next line that goes out is preceded by
//   2026-12-16T11:36:02.000001Z trace dropped 12 lines
// A FIFO (on Windows a named pipe) without a reader at the first opening
// leaves tracing off. A reader that went away costs no SIGPIPE.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace linnox::serial {

enum class TraceDirection { kRead, kWrite };

// Set once the trace's file is open.
inline std::atomic<bool> gTraceOn{false};

// Reads LINNOX_TRACE and opens the file; only the first call does anything.
void ArmWireTrace();

void RecordWireTrace(std::uint8_t port, TraceDirection direction, const std::uint8_t *data,
                     std::size_t count);

inline void TraceWire(std::uint8_t port, TraceDirection direction, const std::uint8_t *data,
                      std::size_t count)
{
    if (gTraceOn.load(std::memory_order_acquire)) [[unlikely]] {
        RecordWireTrace(port, direction, data, count);
    }
}

}  // namespace linnox::serial
