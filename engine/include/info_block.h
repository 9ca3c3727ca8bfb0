#pragma once

// The 256-byte info block written last into the flash: signature,
// programmer version, date of programming, the firmware's version strings
// and a 16-bit checksum.

#include <cstddef>
#include <cstdint>
#include <ctime>

inline constexpr std::size_t kInfoBlockSize = 256;
inline constexpr std::size_t kInfoDateOffset = 11;  // 24 characters
inline constexpr std::size_t kInfoCodeVersionOffset = 128;
inline constexpr std::size_t kInfoBuildDateOffset = 168;
inline constexpr std::size_t kInfoBuildTimeOffset = 208;
inline constexpr std::size_t kInfoStringCapacity = 40;
inline constexpr std::size_t kInfoChecksumOffset = 254;  // low byte, then high byte
// The programmer version (4.2): written into every info block and shown in
// the About box. It stays with the info block's format, whatever the release.
inline constexpr std::uint8_t kProgVersionMajor = 4;
inline constexpr std::uint8_t kProgVersionMinor = 2;

// Fills the block: all 0, signature, programmer version, the current local
// time in the asctime form, and the checksum. Returns block.
std::uint8_t *InfoBlock_Build(std::uint8_t *block);
// The same with a given time instead of now.
std::uint8_t *InfoBlock_BuildAt(std::uint8_t *block, std::time_t when);

// Recomputes the checksum over bytes 0-253 into bytes 254 and 255.
void InfoBlock_Seal(std::uint8_t *block);

// 1 when the block has the signature, version 4.2 and a checksum that
// matches its contents.
int InfoBlock_IsValid(const std::uint8_t *block);
