/*
 * Maps hardware ids to flash layouts: a fixed table of id ranges is searched in order, and the
 * matching entry supplies the version locations and a sector-size function for that entry's boot
 * layout.
 */
#include "hw_table.h"

#include <array>

namespace {

constexpr std::uint32_t kFlashEnd = 0x800000;
constexpr std::uint32_t kTopBootStart = 0x7F0000;
constexpr std::uint32_t kLowBootEnd = 0x010000;
constexpr std::uint32_t kSmallSector = 0x2000;
constexpr std::uint32_t kLargeSector = 0x10000;

constexpr LbtVersionLocations kSetA{0x011000, 0x011004, 0x011008};

constexpr std::array<LbtHwEntry, 3> kTable{{
    {4000, 4002, 0x008000, 0x000000, 0x3FFFFF, Hw_SectorSizeDualBoot, 8192, 2000, kSetA, 0},
    {4003, 4099, 0x008000, 0x000000, 0x7FFFFF, Hw_SectorSizeDualBoot, 8192, 2000, kSetA, 0},
    {4100, 4199, 0x7FA000, 0x000000, 0x7FFFFF, Hw_SectorSizeTopBoot, 8192, 2000, kSetA, 0},
}};

}  // namespace

std::span<const LbtHwEntry> Hw_Table()
{
    return kTable;
}

const LbtHwEntry *Hw_FindEntry(std::int32_t hardwareId)
{
    // The first entry whose inclusive id range holds the id wins; the three ranges here do not
    // overlap, so any id outside 4000..4199 gives null.
    for (const LbtHwEntry &entry : kTable) {
        if (entry.idLow <= hardwareId && hardwareId <= entry.idHigh) return &entry;
    }
    return nullptr;
}

int Hw_IsSupported(std::int32_t hardwareId)
{
    return Hw_FindEntry(hardwareId) != nullptr;
}

const LbtVersionLocations *Hw_FindVersionLocations(std::int32_t hardwareId)
{
    const LbtHwEntry *entry = Hw_FindEntry(hardwareId);
    return entry ? &entry->versionLocations : nullptr;
}

std::uint32_t Hw_SectorSizeDualBoot(std::uint32_t address)
{
    // Dual boot uses 0x10000-byte sectors from 0x10000 up to 0x7F0000 and 0x2000-byte sectors
    // below and above that: 0x8000 gives 0x2000, 0x20000 gives 0x10000, and 0x800000 or beyond
    // gives 0.
    if (kLowBootEnd <= address && address < kTopBootStart) return kLargeSector;
    return address < kFlashEnd ? kSmallSector : 0;
}

std::uint32_t Hw_SectorSizeTopBoot(std::uint32_t address)
{
    // Top boot uses large sectors everywhere below 0x7F0000 and small ones only in the top 64 KiB.
    if (address < kTopBootStart) return kLargeSector;
    return address < kFlashEnd ? kSmallSector : 0;
}
