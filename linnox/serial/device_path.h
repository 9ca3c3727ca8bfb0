#pragma once

// Which device a port number stands for. Header-only, so that a program
// looking at a port that failed to open finds the same path Linnox opened,
// without any export of the library's.

#include <cstdint>
#include <string>

#include "serial/port_map.h"

namespace linnox::serial {

// Port n is $LINNOX_COM<n> when set and not empty, else the line COM<n> of
// the user's port map, else that of /etc/linnox/ports.conf, else
// /dev/ttyS<n-1> (see port_map.h).
inline std::string DevicePath(std::uint8_t port, bool complain = true)
{
    return ResolvePort(port, PortMapFiles(), complain).path;
}

}  // namespace linnox::serial
