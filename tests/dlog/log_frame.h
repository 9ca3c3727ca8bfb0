#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Device log frames for the tests, kept free of Linnox so tests that only
// write or compare frames need no more than this header.
namespace dlogtest {

using LogFrameReserved = std::array<std::uint8_t, 8>;

// A device log frame: sync word 12 34 56 78, big-endian tag, interface,
// primitive, big-endian payload length, eight reserved bytes, payload.
inline std::vector<std::uint8_t> LogFrame(std::uint16_t tag, std::uint8_t iface, std::uint8_t prim,
                                          const std::vector<std::uint8_t> &payload,
                                          const LogFrameReserved &reserved = {})
{
    const auto length = static_cast<std::uint16_t>(payload.size());
    std::vector<std::uint8_t> frame = {0x12,
                                       0x34,
                                       0x56,
                                       0x78,
                                       static_cast<std::uint8_t>(tag >> 8),
                                       static_cast<std::uint8_t>(tag & 0xFF),
                                       iface,
                                       prim,
                                       static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xFF)};
    frame.insert(frame.end(), reserved.begin(), reserved.end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

}  // namespace dlogtest
