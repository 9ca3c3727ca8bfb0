#include "serial/wire_trace.h"

namespace linnox::serial {

// The wire trace (LINNOX_TRACE) is a Linux facility for now: on Windows it
// stays off, and TraceWire never calls the recorder below.
void ArmWireTrace() {}

void RecordWireTrace(std::uint8_t, TraceDirection, const std::uint8_t *, std::size_t) {}

}  // namespace linnox::serial
