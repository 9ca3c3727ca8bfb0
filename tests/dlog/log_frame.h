#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "log_frame_builder.h"

// Device log frames for the tests, from Linnox's one frame builder (its
// standalone library dlog_frame): tests that only write or compare frames
// need no more than that.
namespace dlogtest {

using LogFrameReserved = linnox::dlog::HeaderRest;

// A device log frame: sync word 12 34 56 78, big-endian tag, interface,
// primitive, big-endian payload length, eight reserved bytes, payload.
inline std::vector<std::uint8_t> LogFrame(std::uint16_t tag, std::uint8_t iface, std::uint8_t prim,
                                          const std::vector<std::uint8_t> &payload,
                                          const LogFrameReserved &reserved = {})
{
    return linnox::dlog::MakeFrame(linnox::dlog::kDeviceLayout, tag, iface, prim, payload,
                                   reserved);
}

// The recorder's info record as it writes it at the start of a file: a
// Vardell frame with tag 0 (interface 0x2F, primitive 0x05) of the text with
// its zero.
inline std::vector<std::uint8_t> InfoRecord(std::string_view text)
{
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.push_back(0x00);
    return linnox::dlog::MakeFrame(linnox::dlog::kVardellLayout, 0, linnox::dlog::kInfoInterface,
                                   linnox::dlog::kInfoPrimitive, payload);
}
inline std::vector<std::uint8_t> InfoRecord(const std::vector<std::uint8_t> &text)
{
    return InfoRecord(std::string_view(reinterpret_cast<const char *>(text.data()), text.size()));
}

}  // namespace dlogtest
