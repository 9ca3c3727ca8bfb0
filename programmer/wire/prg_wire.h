#pragma once

// Wire constants of the LBT flash programmer's command protocol, shared by
// Dunmere's programmer code and the LBT simulator so both sides agree.

#include <cstddef>
#include <cstdint>

namespace prg {

inline constexpr std::uint8_t kCmdPing = 0x80;
inline constexpr std::uint8_t kCmdGetId = 0x83;
inline constexpr std::uint8_t kCmdWriteBuff = 0x85;
inline constexpr std::uint8_t kCmdEraseSect = 0x8C;
inline constexpr std::uint8_t kCmdWriteSect = 0x8F;
inline constexpr std::uint8_t kCmdBoot = 0xC6;

// Guard values the device's programmer requires before it erases or writes.
inline constexpr std::uint32_t kEraseGuardSize = 0x00A5C3;    // 24 bits
inline constexpr std::uint32_t kEraseGuardBuff = 0x003CA5;    // 24 bits
inline constexpr std::uint32_t kEraseGuardMisc = 0xE4A5E0F1;  // 32 bits
inline constexpr std::uint32_t kWriteGuardMisc = 0x5A17C0DE;  // 32 bits

// 7 data bytes travel as 8 wire bytes with bit 7 clear.
inline constexpr std::size_t kGroupData = 7;
inline constexpr std::size_t kGroupWire = 8;
inline constexpr std::size_t kRequestBytes = 14;  // two groups
inline constexpr std::size_t kRequestWire = 16;
inline constexpr std::size_t kReplyWire = 8;

inline constexpr std::uint32_t kChecksumXor = 0xAAAAAAAA;

// Download RAM buffer size the device offers: one sector of the largest size.
inline constexpr std::uint32_t kMinDownloadBuffer = 65536;

}  // namespace prg
