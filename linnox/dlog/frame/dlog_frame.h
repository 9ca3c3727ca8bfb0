#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Log frame layout as the device sends it: sync word, 16-bit tag, 12-byte
// message header (interface id, primitive id, payload length, eight more
// bytes) and the payload. Tag and length are big-endian.
namespace linnox::dlog {

inline constexpr std::array<std::uint8_t, 4> kSyncWord = {0x12, 0x34, 0x56, 0x78};
inline constexpr std::size_t kTagOffset = 4;
inline constexpr std::size_t kMessageOffset = 6;
inline constexpr std::size_t kMessageHeaderSize = 12;
inline constexpr std::size_t kFrameOverhead = kMessageOffset + kMessageHeaderSize;  // 18
inline constexpr std::size_t kMaxPayload = 2048;
inline constexpr std::size_t kMaxFrame = kFrameOverhead + kMaxPayload;  // 2066

inline constexpr std::size_t kReassemblySize = 9260;
inline constexpr std::size_t kMaxVardellFrame = 2070;
inline constexpr std::size_t kMaxTessaroFrame = 2064;
inline constexpr std::size_t kInfoCapacity = 2048;

// Info record: interface OS_DLOG_INTER (47), primitive OSLOG_DLOG_INFO_IND_PID (5).
inline constexpr std::uint8_t kInfoInterface = 0x2F;
inline constexpr std::uint8_t kInfoPrimitive = 0x05;

static_assert(kReassemblySize > 2 * kMaxFrame, "a whole frame must fit after pending bytes");
static_assert(kMaxVardellFrame % 6 == 0 && kMaxTessaroFrame % 6 == 0);

}  // namespace linnox::dlog
