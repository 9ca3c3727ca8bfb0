/*
 * Tests the simulated NOR flash and its sector layouts. Programming ANDs data into the cells. An
 * erase started at a time point makes its sector FF only once the erase time has passed, and
 * programming a sector that is unerased or still erasing leaves wrong data. Addresses outside the
 * part are refused. Every NorFlash call takes an explicit TimePoint, so the tests step time from
 * kT0 without real waiting. The FlashLayout cases pin sector boundaries, counts, and the mapping
 * from hardware id to layout kind and info-block address.
 */
#include "nor_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "flash_layout.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Only offsets from this point matter to the flash.
const lbtsim::TimePoint kT0{std::chrono::seconds(1000)};

Bytes Read(lbtsim::NorFlash &f, std::uint32_t addr, std::size_t n, lbtsim::TimePoint t)
{
    // Prefilled with 0x5A so a Read that leaves the buffer untouched returns visibly wrong bytes.
    Bytes out(n, 0x5A);
    EXPECT_TRUE(f.Read(addr, out, t));
    return out;
}

bool AllFF(const Bytes &b)
{
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0xFF; });
}

TEST(NorFlash, ProgrammingOnlyClearsBits)
{
    struct Case {
        std::uint8_t before, data, after;
    };
    // after = before & data. For example, 0x3C & 0x36 = 0x34: a 1 bit in data keeps the cell as it
    // was, and a 0 bit clears it.
    const Case cases[] = {{0xFF, 0x12, 0x12},
                          {0x0F, 0xF0, 0x00},
                          {0xA5, 0xFF, 0xA5},
                          {0x00, 0xFF, 0x00},
                          {0x3C, 0x36, 0x34}};
    for (const auto &c : cases) {
        lbtsim::NorFlash f(lbtsim::FlashLayout(lbtsim::LayoutKind::DualBoot), 100ms);
        f.Fill(c.before);
        ASSERT_TRUE(f.Program(0x123, Bytes{c.data}, kT0));
        // The bytes on each side of 0x123 must keep their fill, so programming changes only its
        // own address.
        EXPECT_EQ(Read(f, 0x122, 3, kT0), (Bytes{c.before, c.after, c.before}))
            << int(c.before) << " & " << int(c.data);
    }
}

TEST(NorFlash, EraseTurnsSectorToFFOnlyAfterEraseTime)
{
    lbtsim::NorFlash f(lbtsim::FlashLayout(lbtsim::LayoutKind::DualBoot), 400ms);
    f.Fill(0x00);
    // Any address inside the sector erases the whole sector.
    auto s = f.StartErase(0x012345, kT0);
    ASSERT_TRUE(s);
    // 0x012345 rounds down to the 64 KiB sector that starts at 0x010000.
    EXPECT_EQ(s->address, 0x010000u);
    EXPECT_EQ(s->size, 0x10000u);

    // 399 ms into a 400 ms erase, the sector still counts as erasing.
    EXPECT_TRUE(f.Erasing(s->index, kT0 + 399ms));
    // Read at the halfway point, the sector must show a partial erase, not all FF.
    Bytes half = Read(f, 0x010000, 0x10000, kT0 + 200ms);
    EXPECT_FALSE(AllFF(half));
    EXPECT_EQ(half.front(), 0xFF);  // erased from the sector's start on
    EXPECT_EQ(half.back(), 0x00);

    // The erase counts as finished exactly at kT0 + 400 ms.
    EXPECT_FALSE(f.Erasing(s->index, kT0 + 400ms));
    EXPECT_TRUE(AllFF(Read(f, 0x010000, 0x10000, kT0 + 400ms)));
    // Neighbours untouched.
    EXPECT_EQ(Read(f, 0x00FFFF, 1, kT0 + 1s), Bytes{0x00});
    EXPECT_EQ(Read(f, 0x020000, 1, kT0 + 1s), Bytes{0x00});
}

TEST(NorFlash, WritingUnerasedOrErasingSectorCorruptsData)
{
    Bytes data(0x2000);
    // k * 7 + 1 gives varied data unlike the fill pattern, so ANDing it into cells that are not
    // all FF changes it.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 7 + 1);

    struct Case {
        const char *name;
        bool erase;
        std::chrono::milliseconds writeAfter;
        bool intact;
    };
    // Only the erase that has fully run (300 ms of 300 ms) leaves FF cells before programming.
    // Every other case programs over non-FF cells.
    const Case cases[] = {
        {"never erased", false, 0ms, false},
        {"erase just started", true, 1ms, false},
        {"erase half done", true, 150ms, false},
        {"erase finished", true, 300ms, true},
    };
    for (const auto &c : cases) {
        lbtsim::NorFlash f(lbtsim::FlashLayout(lbtsim::LayoutKind::DualBoot), 300ms);
        f.FillPattern(7);
        if (c.erase) f.StartErase(0x4000, kT0);
        // Program reports success even in the corrupting cases; the damage shows only when the
        // data is read back.
        ASSERT_TRUE(f.Program(0x4000, data, kT0 + c.writeAfter)) << c.name;
        // Reading long after: an interrupted erase does not resume.
        EXPECT_EQ(Read(f, 0x4000, data.size(), kT0 + 10s) == data, c.intact) << c.name;
    }
}

TEST(NorFlash, RangesOutsideTheFlashAreRefused)
{
    lbtsim::NorFlash f(lbtsim::FlashLayout(lbtsim::LayoutKind::TopBoot), 0ms);
    f.Fill(0xFF);
    // Two bytes from the last address 0x7FFFFF run one byte past the end. The whole request is
    // refused, so the last byte stays FF.
    EXPECT_FALSE(f.Program(0x7FFFFF, Bytes{1, 2}, kT0));
    EXPECT_EQ(Read(f, 0x7FFFFF, 1, kT0), Bytes{0xFF});
    EXPECT_TRUE(f.Program(0x7FFFFF, Bytes{1}, kT0));
    Bytes out(2);
    // Refused even though addr + 2 overflows 32 bits.
    EXPECT_FALSE(f.Read(0xFFFFFFFF, out, kT0));
    // 0x800000 is the first address past the part.
    EXPECT_FALSE(f.StartErase(0x800000, kT0));
}

TEST(FlashLayout, SectorsOfBothLayouts)
{
    struct Case {
        lbtsim::LayoutKind kind;
        std::uint32_t address;
        std::uint32_t start, size;
    };
    using K = lbtsim::LayoutKind;
    // Dual boot has 8 KiB sectors at both ends and 64 KiB sectors between them. Top boot has 64
    // KiB sectors, then 8 KiB sectors from 0x7F0000 up. For example, 0x00FFFF in dual boot lies in
    // the eighth 8 KiB sector, at 0x00E000.
    const Case cases[] = {
        {K::DualBoot, 0x000000, 0x000000, 0x2000},  {K::DualBoot, 0x00FFFF, 0x00E000, 0x2000},
        {K::DualBoot, 0x010000, 0x010000, 0x10000}, {K::DualBoot, 0x7EFFFF, 0x7E0000, 0x10000},
        {K::DualBoot, 0x7F0000, 0x7F0000, 0x2000},  {K::TopBoot, 0x00FFFF, 0x000000, 0x10000},
        {K::TopBoot, 0x7FA000, 0x7FA000, 0x2000},   {K::TopBoot, 0x7FFFFF, 0x7FE000, 0x2000},
    };
    for (const auto &c : cases) {
        auto s = lbtsim::FlashLayout(c.kind).SectorAt(c.address);
        ASSERT_TRUE(s) << std::hex << c.address;
        EXPECT_EQ(s->address, c.start) << std::hex << c.address;
        EXPECT_EQ(s->size, c.size) << std::hex << c.address;
        // The index that SectorAt returns must lead back to the same sector.
        auto again = lbtsim::FlashLayout(c.kind).SectorByIndex(s->index);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->address, s->address);
    }
    // 142 = 8 + 126 + 8 sectors for dual boot; 135 = 127 + 8 for top boot.
    EXPECT_EQ(lbtsim::FlashLayout(K::DualBoot).SectorCount(), 142u);
    EXPECT_EQ(lbtsim::FlashLayout(K::TopBoot).SectorCount(), 135u);
    EXPECT_FALSE(lbtsim::FlashLayout(K::TopBoot).SectorAt(0x800000));
    // An index equal to the count is one past the last sector.
    EXPECT_FALSE(lbtsim::FlashLayout(K::DualBoot).SectorByIndex(142));
    // 4100 gives top boot and 4099 dual boot, so the switch lies between them. Info blocks exist
    // for 4000 and 4199 but not for 3999 or 4200.
    EXPECT_EQ(lbtsim::FlashLayout::ForHardwareId(4100).Kind(), K::TopBoot);
    EXPECT_EQ(lbtsim::FlashLayout::ForHardwareId(4099).Kind(), K::DualBoot);
    EXPECT_EQ(lbtsim::InfoBlockAddress(4199), 0x7FA000u);
    EXPECT_EQ(lbtsim::InfoBlockAddress(4000), 0x008000u);
    EXPECT_FALSE(lbtsim::InfoBlockAddress(3999));
    EXPECT_FALSE(lbtsim::InfoBlockAddress(4200));
}

}  // namespace
