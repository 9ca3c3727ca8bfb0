#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>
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
    const std::uint8_t header[] = {0x12,
                                   0x34,
                                   0x56,
                                   0x78,
                                   static_cast<std::uint8_t>(tag >> 8),
                                   static_cast<std::uint8_t>(tag & 0xFF),
                                   iface,
                                   prim,
                                   static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)};
    // Sized first and copied into: GCC 12 wrongly flags vector::insert here
    // in optimised builds (-Warray-bounds).
    std::vector<std::uint8_t> frame(sizeof header + reserved.size() + payload.size());
    auto at = std::copy(std::begin(header), std::end(header), frame.begin());
    at = std::copy(reserved.begin(), reserved.end(), at);
    std::copy(payload.begin(), payload.end(), at);
    return frame;
}

// The recorder's info record as it writes it at the start of a file: a Vardell
// frame with tag 0 (interface 0x2F, primitive 0x05), its length little-endian, the
// text with its zero, padded with 0xFF to a multiple of six bytes.
inline std::vector<std::uint8_t> InfoRecord(std::string_view text)
{
    const std::size_t length = text.size() + 1;
    std::vector<std::uint8_t> record = {0x12,
                                        0x34,
                                        0x56,
                                        0x78,
                                        0x00,
                                        0x00,
                                        0x2F,
                                        0x05,
                                        static_cast<std::uint8_t>(length & 0xFF),
                                        static_cast<std::uint8_t>(length >> 8)};
    record.resize(18, 0x00);
    record.insert(record.end(), text.begin(), text.end());
    record.push_back(0x00);
    while (record.size() % 6 != 0) record.push_back(0xFF);
    return record;
}
inline std::vector<std::uint8_t> InfoRecord(const std::vector<std::uint8_t> &text)
{
    return InfoRecord(std::string_view(reinterpret_cast<const char *>(text.data()), text.size()));
}

}  // namespace dlogtest
