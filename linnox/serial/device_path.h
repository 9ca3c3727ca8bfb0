#pragma once

// Which device a port number stands for. Header-only, so that a program
// looking at a port that failed to open finds the same path Linnox opened,
// without any export of the library's.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace linnox::serial {

// Port n is $LINNOX_COM<n> when set and not empty, else /dev/ttyS<n-1>.
inline std::string DevicePath(std::uint8_t port)
{
    const std::string number = std::to_string(port);
    if (const char *mapped = std::getenv(("LINNOX_COM" + number).c_str()); mapped && *mapped) {
        return mapped;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace linnox::serial
