#pragma once

#include <cstddef>
#include <cstdint>

namespace linnox {

// Ports are numbered 0 (the null port) to kMaxPort; every per-port table of
// the library has kPortCount entries.
inline constexpr std::uint8_t kMaxPort = 32;
inline constexpr std::size_t kPortCount = kMaxPort + 1;

}  // namespace linnox
