#pragma once

// The engine's view of a port that did not open: Linnox reports only success
// or failure and keeps the reason; the ports library (ports/port_diagnosis.h)
// turns that into a line an operator can act on.

#include <cstdint>
#include <string>

// The device path of port n, found as Linnox finds it: $LINNOX_COM<n>, the
// port map files, else /dev/ttyS<n-1>.
std::string Upg_PortPath(std::uint8_t port);

// One line without line end, naming the port, its path and the reason. Call
// it right after Com_Open or Dpl_Open failed on the port: the reason Linnox
// kept for that failure is its starting point.
std::string Upg_DescribePortProblem(std::uint8_t port);

// After a check that got no answer: one line naming another process that has
// the port's device open without a lock, which may have read the device's
// answers; empty when none is seen.
std::string Upg_DescribePortSharing(std::uint8_t port);
