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

// Frames built here (the two layouts, the info record) are padded with 0xFF
// to a whole number of six-byte units, the length unit of the device's log
// layouts. A parser skips the padding byte by byte: no frame begins with
// 0xFF, as the sync word begins 0x12.
inline constexpr std::size_t kFrameUnit = 6;
inline constexpr std::uint8_t kPaddingByte = 0xFF;

inline constexpr std::size_t kReassemblySize = 9260;
inline constexpr std::size_t kMaxVardellFrame = 2070;
inline constexpr std::size_t kMaxTessaroFrame = 2064;
inline constexpr std::size_t kInfoCapacity = 2048;

// Info record: interface OS_DLOG_INTER (47), primitive OSLOG_DLOG_INFO_IND_PID (5).
inline constexpr std::uint8_t kInfoInterface = 0x2F;
inline constexpr std::uint8_t kInfoPrimitive = 0x05;

static_assert(kReassemblySize > 2 * kMaxFrame, "a whole frame must fit after pending bytes");
static_assert(kMaxVardellFrame % kFrameUnit == 0 && kMaxTessaroFrame % kFrameUnit == 0);
static_assert(kSyncWord[0] != kPaddingByte);

}  // namespace linnox::dlog
