/*
 * Maps a hardware ID to one of two fixed sector layouts and an info block address, and answers
 * sector questions from small run tables. Each layout is a list of runs of equal sectors in
 * address order, and sector indexes count on from one run into the next. CheckInfoBlock judges a
 * 256-byte block by its signature, version bytes and checksum, and pulls out its text fields.
 */
#include "flash_layout.h"

#include <algorithm>
#include <array>

namespace lbtsim {

namespace {

// One run of equal sectors.
struct Run {
    std::uint32_t start;
    std::uint32_t end;  // exclusive
    std::uint32_t size;
};

// Dual boot has 8 small sectors, 126 large and 8 small, 142 in all. Top boot has no low small run,
// so it has 127 large plus 8 small, 135 in all.
constexpr std::array<Run, 3> kDualBoot{{
    {0x000000, 0x010000, kSmallSector},
    {0x010000, 0x7F0000, kLargeSector},
    {0x7F0000, kFlashSize, kSmallSector},
}};
constexpr std::array<Run, 2> kTopBoot{{
    {0x000000, 0x7F0000, kLargeSector},
    {0x7F0000, kFlashSize, kSmallSector},
}};

std::span<const Run> RunsOf(LayoutKind kind)
{
    switch (kind) {
        case LayoutKind::DualBoot:
            return kDualBoot;
        case LayoutKind::TopBoot:
            return kTopBoot;
    }
    // Reached only for a value outside the enum's named kinds, which then reads as dual boot.
    return kDualBoot;
}

struct IdRange {
    std::uint16_t low;
    std::uint16_t high;
    LayoutKind layout;
    std::uint32_t infoBlock;
};

// Both bounds are inclusive, so 4099 is dual boot and 4100 top boot. An ID in neither range gets
// dual boot from ForHardwareId and no info block address.
constexpr std::array<IdRange, 2> kIdRanges{{
    {4000, 4099, LayoutKind::DualBoot, 0x008000},
    {4100, 4199, LayoutKind::TopBoot, 0x7FA000},
}};

const IdRange *FindRange(std::uint16_t id)
{
    for (const IdRange &r : kIdRanges) {
        if (id >= r.low && id <= r.high) return &r;
    }
    return nullptr;
}

constexpr std::array<std::uint8_t, 9> kSignature{0x49, 0x4E, 0x46, 0x4F, 0x00,
                                                 0xE3, 0xE4, 0xEC, 0xE5};

// Stops at the first zero byte, so a field's unused tail is dropped. Every other byte outside
// printable ASCII becomes '?'.
std::string Printable(std::span<const std::uint8_t> field)
{
    std::string s;
    for (std::uint8_t c : field) {
        if (c == 0) break;
        s.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return s;
}

}  // namespace

FlashLayout FlashLayout::ForHardwareId(std::uint16_t id)
{
    const IdRange *r = FindRange(id);
    return FlashLayout(r ? r->layout : LayoutKind::DualBoot);
}

std::uint32_t FlashLayout::SectorCount() const
{
    std::uint32_t n = 0;
    for (const Run &r : RunsOf(kind_)) n += (r.end - r.start) / r.size;
    return n;
}

// before counts the sectors in earlier runs. In dual boot, 0x012345 misses the first run (before =
// 8) and falls in sector 0 of the second, giving index 8 at 0x010000 with size 0x10000.
std::optional<Sector> FlashLayout::SectorAt(std::uint32_t address) const
{
    std::uint32_t before = 0;
    for (const Run &r : RunsOf(kind_)) {
        if (address >= r.start && address < r.end) {
            std::uint32_t k = (address - r.start) / r.size;
            return Sector{before + k, r.start + k * r.size, r.size};
        }
        before += (r.end - r.start) / r.size;
    }
    return std::nullopt;
}

// In dual boot, index 140 leaves 132 after the first run and 6 after the second, so it is sector 6
// of the last run, at 0x7FC000.
std::optional<Sector> FlashLayout::SectorByIndex(std::uint32_t index) const
{
    std::uint32_t left = index;
    for (const Run &r : RunsOf(kind_)) {
        std::uint32_t n = (r.end - r.start) / r.size;
        if (left < n) return Sector{index, r.start + left * r.size, r.size};
        left -= n;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> InfoBlockAddress(std::uint16_t id)
{
    const IdRange *r = FindRange(id);
    if (!r) return std::nullopt;
    return r->infoBlock;
}

InfoBlockCheck CheckInfoBlock(std::span<const std::uint8_t, kInfoBlockBytes> block)
{
    InfoBlockCheck c;
    c.signatureOk = std::equal(kSignature.begin(), kSignature.end(), block.begin());
    c.versionOk = block[9] == 4 && block[10] == 2;
    std::uint16_t sum = 0;
    // Bytes 0 to 253 are summed with 16-bit wrap and XORed with 0xAAAA, and the result is stored
    // low byte first at 254 and 255. A sum of 0x1234 gives 0xB89E, stored as 0x9E then 0xB8.
    for (std::size_t k = 0; k < 254; ++k) sum = static_cast<std::uint16_t>(sum + block[k]);
    sum ^= 0xAAAA;
    c.checksumOk = block[254] == (sum & 0xFF) && block[255] == (sum >> 8);
    // The text fields are filled even when a check fails, so a report can show what a bad block
    // holds.
    c.date = Printable(block.subspan(11, 24));
    c.codeVersion = Printable(block.subspan(128, 40));
    c.buildDate = Printable(block.subspan(168, 40));
    c.buildTime = Printable(block.subspan(208, 40));
    return c;
}

}  // namespace lbtsim
