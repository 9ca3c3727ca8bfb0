// The built-in image (the demo image unless the build names another) and the
// tool that makes such images.

#include "firmware.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hw_table.h"
#include "mkfirmware.h"
#include "support/image_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The built-in image must be the embedded one. With hardware ID 4000's version locations
// installed, the version, build date and build time strings must all read. The source is cleared
// at the end so later tests start without one.
TEST(BuiltInFirmware, IsWellFormedAndCarriesItsVersionStrings)
{
    const FirmwareImage *image = Firmware_BuiltIn();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image, &Firmware_Embedded());
    const LbtHwEntry *entry = Hw_FindEntry(4000);
    Img_SetVersionSource(&entry->versionLocations, entry->pointersLittleEndian);
    char text[40];
    EXPECT_EQ(Img_GetVersion(image, text, sizeof text), 1);
    EXPECT_GT(std::string(text).size(), 0u);
    EXPECT_EQ(Img_ReadString(image, entry->versionLocations.buildDateAt, text, 40), 1);
    EXPECT_EQ(Img_ReadString(image, entry->versionLocations.buildTimeAt, text, 40), 1);
    Img_SetVersionSource(nullptr, 0);
}

#ifdef DUNMERE_DEMO_FIRMWARE
// Every byte of every record is rounded down to its dual-boot sector start. An address such as
// 0x2345 in the 8 KiB area maps to 0x2000, and addresses from 0x010000 map to 64 KiB sectors such
// as 0x010000. The resulting set must be exactly the three listed sectors.
TEST(BuiltInFirmware, DemoImageTouchesAFewSmallAndLargeSectors)
{
    const FirmwareImage *image = Firmware_BuiltIn();
    ASSERT_NE(image, nullptr);
    std::set<std::uint32_t> sectors;
    std::size_t offset = 0;
    ImgRecord r{};
    std::uint32_t previousEnd = 0;
    while (Img_NextRecord(image, &offset, &r)) {
        // No record may start before the previous one ends, which also rules out overlap.
        EXPECT_GE(r.address, previousEnd) << "records in ascending order";
        previousEnd = r.address + r.length;
        for (std::uint32_t a = r.address; a < r.address + r.length; ++a) {
            std::uint32_t size = Hw_SectorSizeDualBoot(a);
            sectors.insert(a / size * size);
        }
    }
    EXPECT_EQ(sectors, (std::set<std::uint32_t>{0x000000, 0x002000, 0x010000}));
    // 0x002000 is covered only in part.
    std::uint8_t byte = 0;
    EXPECT_EQ(Img_ReadByte(image, 0x002000, &byte), 1);
    // 0x003FFF is the last byte of that 8 KiB sector.
    EXPECT_EQ(Img_ReadByte(image, 0x003FFF, &byte), 0);
    const LbtHwEntry *entry = Hw_FindEntry(4000);
    // Flag 0 reads the version pointer big-endian, as the 4000 entry's pointersLittleEndian says.
    Img_SetVersionSource(&entry->versionLocations, 0);
    char text[36];
    ASSERT_EQ(Img_GetVersion(image, text, sizeof text), 1);
    EXPECT_STREQ(text, "LBT-CP-04.17-R2-DEMO-20261201");
    Img_SetVersionSource(nullptr, 0);
}

// Rebuilds the image from the description file the build names and compares it byte for byte with
// the embedded image.
TEST(BuiltInFirmware, DemoImageIsWhatItsDescriptionBuilds)
{
    std::ifstream description(DUNMERE_DEMO_FIRMWARE);
    ASSERT_TRUE(description.good());
    Bytes built;
    std::string error;
    ASSERT_TRUE(mkfw::BuildImage(description, built, error)) << error;
    const FirmwareImage &embedded = Firmware_Embedded();
    EXPECT_EQ(built, Bytes(embedded.bytes, embedded.bytes + embedded.size));
}
#endif

// One mkfirmware description and the exact bytes it must produce.
struct MkCase {
    const char *name;
    const char *description;
    Bytes image;  // expected output
};

// Each output must equal testimg::Build of the expected records and pass Img_Check. A comment-only
// description and a zero-length fill both give a block with no data records.
TEST(MkFirmware, BuildsSortedJoinedRecordsEndedByATerminator)
{
    using testimg::Build;
    // In "pointers", 0x11100 stored big-endian at 0x11000 is 00 01 11 00, and stored little-endian
    // at 0x11004 is 00 11 01 00. The two pointers touch, so they join into one 8-byte record.
    const MkCase cases[] = {
        {"nothing", "# only a comment\n\n", Build({})},
        {"fill", "fill 0x10 3 0xAB", Build({{0x10, {0xAB, 0xAB, 0xAB}}})},
        {"sorted", "fill 0x20 1 2\nfill 0x10 1 1", Build({{0x10, {1}}, {0x20, {2}}})},
        {"touching pieces join", "fill 0x10 2 1\nfill 0x12 1 2", Build({{0x10, {1, 1, 2}}})},
        {"pointers", "pointer 0x11000 0x11100\npointer 0x11004 0x11100 le",
         Build({{0x11000, {0, 1, 0x11, 0, 0, 0x11, 1, 0}}})},
        {"string with escapes and #", "string 0 \"a\\\"#\\\\\"  # comment",
         Build({{0, {'a', '"', '#', '\\', 0}}})},
        {"CRLF lines", "fill 1 1 7\r\nfill 3 1 8\r\n", Build({{1, {7}}, {3, {8}}})},
        {"empty fill", "fill 5 0 1", Build({})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.description);
        Bytes out;
        std::string error;
        ASSERT_TRUE(mkfw::BuildImage(in, out, error)) << error;
        EXPECT_EQ(out, c.image);
        FirmwareImage image{out.data(), out.size()};
        EXPECT_EQ(Img_Check(&image), 1);
    }
}

TEST(MkFirmware, PatternIsDeterministicAndSeedDependent)
{
    // Builds one description and records a test failure on error, still returning what was built.
    auto build = [](const char *text) {
        std::istringstream in(text);
        Bytes out;
        std::string error;
        EXPECT_TRUE(mkfw::BuildImage(in, out, error)) << error;
        return out;
    };
    const Bytes a = build("pattern 0 64 1");
    EXPECT_EQ(a, build("pattern 0 64 1"));
    EXPECT_NE(a, build("pattern 0 64 2"));
    // 64 pattern bytes plus 8 bytes before them and 8 after, the terminator being an 8-byte record
    // with no data.
    EXPECT_EQ(a.size(), 8u + 64 + 8);
}

// rfind at position 0 checks that the error starts with the message, "line N:" included.
// 0xFFFFFFFF plus 2 bytes runs past the 32-bit space, and 0x100000000 needs 33 bits.
TEST(MkFirmware, RejectsBadDescriptionsNamingTheLine)
{
    struct Case {
        const char *description;
        const char *message;
    } cases[] = {
        {"fill 0 4 1\nfill 2 4 1", "line 2: overlaps line 1"},
        {"fill 0 1 256", "line 1: fill needs"},
        {"fill 0x 1 1", "line 1: bad address"},
        {"\nstring 0 abc", "line 2: string needs"},
        {"string 0 \"abc", "line 1: string needs"},
        {"pointer 0 1 be", "line 1: pointer needs"},
        {"erase 0 1", "line 1: unknown directive"},
        {"fill 0xFFFFFFFF 2 0", "line 1: runs past"},
        {"fill 0x100000000 1 0", "line 1: bad address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        std::istringstream in(c.description);
        Bytes out;
        std::string error;
        EXPECT_FALSE(mkfw::BuildImage(in, out, error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

}  // namespace
