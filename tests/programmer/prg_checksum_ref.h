#pragma once

#include <cstdint>
#include <vector>

namespace fake {

// The device's checksum, written independently of Prg_Checksum.
inline std::uint32_t RefChecksum(const std::vector<std::uint8_t> &data)
{
    std::uint64_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    return std::uint32_t(sum & 0xFFFFFFFFu) ^ 0xAAAAAAAAu;
}

}  // namespace fake
