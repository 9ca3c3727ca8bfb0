#pragma once

// What Dunmere knows about each range of LBT hardware IDs: the info block's
// address, the programmable range, the flash sector layout, transfer size,
// erase wait and where the firmware image keeps its version strings.

#include <cstdint>
#include <span>

// Addresses in the image's address space, each holding a 32-bit pointer to a
// NUL-terminated string.
struct LbtVersionLocations {
    std::uint32_t codeVersionAt;
    std::uint32_t buildDateAt;
    std::uint32_t buildTimeAt;
};

// Size of the flash sector containing an address, 0 outside the flash.
using HwSectorSizeFn = std::uint32_t (*)(std::uint32_t address);

struct LbtHwEntry {
    std::int32_t idLow;   // inclusive
    std::int32_t idHigh;  // inclusive
    std::uint32_t infoBlockAddr;
    std::uint32_t progLow;
    std::uint32_t progHigh;  // inclusive
    HwSectorSizeFn sectorSize;
    std::uint32_t transferSize;
    std::uint32_t eraseWaitMs;
    LbtVersionLocations versionLocations;
    int pointersLittleEndian;  // 0: pointers in the image are big-endian
};

// The whole table, in search order.
std::span<const LbtHwEntry> Hw_Table();

int Hw_IsSupported(std::int32_t hardwareId);
// The first entry whose range holds the ID, or null.
const LbtHwEntry *Hw_FindEntry(std::int32_t hardwareId);
// That entry's version locations, or null.
const LbtVersionLocations *Hw_FindVersionLocations(std::int32_t hardwareId);

// 8 KiB boot blocks at both ends of an 8 MiB flash, 64 KiB sectors between.
std::uint32_t Hw_SectorSizeDualBoot(std::uint32_t address);
// 64 KiB sectors with 8 KiB boot blocks at the top of an 8 MiB flash.
std::uint32_t Hw_SectorSizeTopBoot(std::uint32_t address);
