/*
 * Checks the hardware table: which IDs select which of the three entries, the constants each entry
 * carries, and the two sector-size functions that describe the flash layouts. Walk turns a layout
 * function into its list of sector starts, so one test can show that the sectors tile the flash
 * without gaps up to the first address whose size is 0.
 */
#include "hw_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// IDs are signed 32-bit so that -1 and 65535 can be probed. The ranges are 4000–4002, 4003–4099
// and 4100–4199. The three lookups must agree: supported, entry and version locations all point to
// the same table element.
TEST(HwTable, IdsAtTheRangeEdgesSelectTheirEntry)
{
    struct Case {
        std::int32_t id;
        int entry;  // index into the table, -1 for none
    } cases[] = {
        {3999, -1}, {4000, 0},  {4002, 0}, {4003, 1}, {4099, 1},   {4100, 2},
        {4199, 2},  {4200, -1}, {0, -1},   {-1, -1},  {65535, -1},
    };
    const auto table = Hw_Table();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const LbtHwEntry *entry = Hw_FindEntry(c.id);
        const LbtVersionLocations *locations = Hw_FindVersionLocations(c.id);
        if (c.entry < 0) {
            EXPECT_EQ(Hw_IsSupported(c.id), 0);
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(locations, nullptr);
        } else {
            EXPECT_EQ(Hw_IsSupported(c.id), 1);
            EXPECT_EQ(entry, &table[std::size_t(c.entry)]);
            EXPECT_EQ(locations, &table[std::size_t(c.entry)].versionLocations);
        }
    }
}

// All entries share the transfer size, erase wait and version locations. They differ in the top of
// the program area, and the third has its info block at 0x7FA000 with the top-boot layout.
TEST(HwTable, EntriesDescribeTheirDevices)
{
    const auto table = Hw_Table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].progHigh, 0x3FFFFFu);
    EXPECT_EQ(table[1].progHigh, 0x7FFFFFu);
    EXPECT_EQ(table[2].infoBlockAddr, 0x7FA000u);
    EXPECT_EQ(table[2].sectorSize, &Hw_SectorSizeTopBoot);
    for (const LbtHwEntry &e : table) {
        EXPECT_EQ(e.transferSize, 8192u);
        EXPECT_EQ(e.eraseWaitMs, 2000u);
        EXPECT_EQ(e.versionLocations.codeVersionAt, 0x011000u);
        EXPECT_EQ(e.versionLocations.buildDateAt, 0x011004u);
        EXPECT_EQ(e.versionLocations.buildTimeAt, 0x011008u);
        EXPECT_EQ(e.pointersLittleEndian, 0);
        // The info block sits at the start of an 8 KiB sector.
        EXPECT_EQ(e.sectorSize(e.infoBlockAddr), 0x2000u);
        EXPECT_EQ(e.infoBlockAddr % 0x2000, 0u);
    }
}

// Dual boot has 8 KiB sectors below 0x010000 and from 0x7F0000, and 64 KiB sectors between. Top
// boot has 64 KiB sectors up to 0x7EFFFF, then 8 KiB sectors. Both return 0 from 0x800000 on,
// including 0xFFFFFFFF.
TEST(HwTable, SectorSizesAtTheLayoutEdges)
{
    struct Case {
        HwSectorSizeFn fn;
        std::uint32_t address;
        std::uint32_t size;
    } cases[] = {
        {Hw_SectorSizeDualBoot, 0x000000, 0x2000},  {Hw_SectorSizeDualBoot, 0x00FFFF, 0x2000},
        {Hw_SectorSizeDualBoot, 0x010000, 0x10000}, {Hw_SectorSizeDualBoot, 0x7EFFFF, 0x10000},
        {Hw_SectorSizeDualBoot, 0x7F0000, 0x2000},  {Hw_SectorSizeDualBoot, 0x7FFFFF, 0x2000},
        {Hw_SectorSizeDualBoot, 0x800000, 0},       {Hw_SectorSizeDualBoot, 0xFFFFFFFF, 0},
        {Hw_SectorSizeTopBoot, 0x000000, 0x10000},  {Hw_SectorSizeTopBoot, 0x00FFFF, 0x10000},
        {Hw_SectorSizeTopBoot, 0x7EFFFF, 0x10000},  {Hw_SectorSizeTopBoot, 0x7F0000, 0x2000},
        {Hw_SectorSizeTopBoot, 0x7FA000, 0x2000},   {Hw_SectorSizeTopBoot, 0x800000, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.fn(c.address), c.size) << std::hex << "0x" << c.address;
    }
}

// Steps from 0 by each sector's size until the function returns 0, collecting the starts; a layout
// that returns 0 at address 0 gives an empty list.
std::vector<std::uint32_t> Walk(HwSectorSizeFn fn)
{
    std::vector<std::uint32_t> starts;
    for (std::uint32_t a = 0, s; (s = fn(a)) != 0; a += s) starts.push_back(a);
    return starts;
}

TEST(HwTable, WalkingTheLayoutsCoversTheFlashWithoutGaps)
{
    const auto dual = Walk(Hw_SectorSizeDualBoot);
    // 8 small sectors below 0x10000, 126 large ones up to 0x7F0000 and 8 small ones up to 0x800000
    // make 142.
    ASSERT_EQ(dual.size(), 142u);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t a = 0; a < 0x10000; a += 0x2000) expected.push_back(a);
    for (std::uint32_t a = 0x10000; a < 0x7F0000; a += 0x10000) expected.push_back(a);
    for (std::uint32_t a = 0x7F0000; a < 0x800000; a += 0x2000) expected.push_back(a);
    EXPECT_EQ(dual, expected);

    const auto top = Walk(Hw_SectorSizeTopBoot);
    // 127 large sectors at indices 0–126 end with 0x7E0000, and 8 small ones from 0x7F0000 to
    // 0x7FE000 bring the count to 135.
    ASSERT_EQ(top.size(), 135u);
    EXPECT_EQ(top[126], 0x7E0000u);
    EXPECT_EQ(top[127], 0x7F0000u);
    EXPECT_EQ(top.back(), 0x7FE000u);
}

}  // namespace
