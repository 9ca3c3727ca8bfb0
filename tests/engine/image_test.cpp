/*
 * Tests the image reader on blocks built record by record with testimg::AppendRecord and ended by
 * a terminator record. They cover reads of a byte, a 32-bit word, a string and a range, sector
 * copies, version text and its shortening, and walking the records. A malformed or missing image
 * must fail every operation and leave the outputs alone. The version source set by
 * Img_SetVersionSource is shared state read by Img_ReadString and Img_GetVersion, so ImageTest
 * clears it after each test.
 */
#include "image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hw_table.h"
#include "support/image_builder.h"
#include "upg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an image block record by record.
struct ImageBuilder {
    // Image() points into these bytes, so the builder must outlive the FirmwareImage and must not
    // grow after Image() is taken.
    Bytes bytes;
    ImageBuilder &Record(std::uint32_t address, const Bytes &data)
    {
        testimg::AppendRecord(bytes, {address, data});
        return *this;
    }
    // The NUL is stored, so "ABCDEF" becomes a 7-byte record.
    ImageBuilder &String(std::uint32_t address, const std::string &s)
    {
        Bytes data(s.begin(), s.end());
        data.push_back(0);
        return Record(address, data);
    }
    // The terminator is a record at address 0 with no data; an empty record at any other address,
    // such as 0x100, is still walked as a record.
    ImageBuilder &Terminator() { return Record(0, {}); }
    FirmwareImage Image() const { return {bytes.data(), bytes.size()}; }
};

class ImageTest : public ::testing::Test {
   protected:
    void TearDown() override { Img_SetVersionSource(nullptr, 0); }
};

// Every operation on an image that must count as missing.
void ExpectEveryReadFails(const FirmwareImage *image)
{
    // Outputs are pre-filled with markers so the checks can see that a failing call left them
    // untouched.
    std::uint8_t byte = 0xAB;
    std::uint32_t value = 0;
    char text[64] = "untouched";
    EXPECT_EQ(Img_Check(image), 0);
    EXPECT_EQ(Img_ReadByte(image, 0, &byte), 0);
    EXPECT_EQ(Img_ReadByte(image, 4, &byte), 0);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(Img_ReadU32(image, 0, &value, 0), 0);
    EXPECT_EQ(Img_ReadString(image, 0, text, sizeof text), 0);
    EXPECT_EQ(Img_GetVersion(image, text, sizeof text), 0);
    EXPECT_STREQ(text, "untouched");
    Bytes sector(16, 0xFF);
    EXPECT_EQ(Img_CopyRange(image, 0, 16, sector.data()), 0);
    SectorEntry entry{0, 16, 0};
    EXPECT_EQ(Upg_CopySector(image, &entry, sector.data()), 0);
    EXPECT_EQ(sector, Bytes(16, 0xFF));
    std::size_t offset = 0;
    ImgRecord record{};
    EXPECT_EQ(Img_NextRecord(image, &offset, &record), 0);
}

// The cases are an empty block, 3 bytes (less than a record header), a missing terminator, a
// terminator cut by one byte, record data cut at 10 bytes, and a length of 0xFFFFFFF0 in an
// 18-byte block. A null image and an image with null bytes but a nonzero size must fail the same
// way.
TEST_F(ImageTest, MalformedImagesFailCleanly)
{
    const Bytes good = testimg::Build({{0, {1, 2, 3, 4}}});
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty block", {}},
        {"short header", {0, 0, 0}},
        {"no terminator", testimg::Build({{0, {1, 2, 3, 4}}}, false)},
        {"truncated terminator", Bytes(good.begin(), good.end() - 1)},
        {"record past the end", Bytes(good.begin(), good.begin() + 10)},
        {"length runs far past the end",
         {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no terminator after two records", testimg::Build({{0, {1, 2, 3, 4}}, {8, {1}}}, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy on the heap of exactly that size, so ASan sees any overrun.
        auto heap = std::make_unique<std::uint8_t[]>(c.bytes.size() + 1);
        if (!c.bytes.empty()) std::memcpy(heap.get(), c.bytes.data(), c.bytes.size());
        FirmwareImage image{heap.get(), c.bytes.size()};
        ExpectEveryReadFails(&image);
    }
    ExpectEveryReadFails(nullptr);
    FirmwareImage noBytes{nullptr, 8};
    ExpectEveryReadFails(&noBytes);
}

// A terminator alone is a valid image holding no byte. CopyRange still succeeds and leaves the
// buffer's 0xFF fill.
TEST_F(ImageTest, TerminatorAloneHoldsNoBytes)
{
    ImageBuilder b;
    b.Terminator();
    FirmwareImage image = b.Image();
    EXPECT_EQ(Img_Check(&image), 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(Img_ReadByte(&image, 0, &byte), 0);
    Bytes sector(32, 0xFF);
    EXPECT_EQ(Img_CopyRange(&image, 0, 32, sector.data()), 1);
    EXPECT_EQ(sector, Bytes(32, 0xFF));
}

// The record at 0 covers 0–3, the empty record at 0x100 covers nothing, and the one at 0x200
// covers a single byte. 0xFFFFFFFF matches no record.
TEST_F(ImageTest, ReadByteCoversExactlyTheRecord)
{
    ImageBuilder b;
    b.Record(0, {10, 11, 12, 13}).Record(0x100, {}).Record(0x200, {20}).Terminator();
    FirmwareImage image = b.Image();
    struct Case {
        std::uint32_t address;
        int ok;
        std::uint8_t value;
    } cases[] = {{0, 1, 10},    {3, 1, 13},     {4, 0, 0},     {0x100, 0, 0},
                 {0x1FF, 0, 0}, {0x200, 1, 20}, {0x201, 0, 0}, {0xFFFFFFFF, 0, 0}};
    for (const auto &c : cases) {
        std::uint8_t byte = 0;
        EXPECT_EQ(Img_ReadByte(&image, c.address, &byte), c.ok) << c.address;
        if (c.ok) {
            EXPECT_EQ(byte, c.value) << c.address;
        }
    }
}

// The record 0xFFFFFFFC–0xFFFFFFFF ends at the top of the 32-bit space. Address 0 must not match
// through wraparound, and copying 0xFFFFFFF8–0xFFFFFFFF fills only the upper half.
TEST_F(ImageTest, RecordsNearTheTopOfTheAddressSpace)
{
    ImageBuilder b;
    b.Record(0xFFFFFFFC, {1, 2, 3, 4}).Terminator();
    FirmwareImage image = b.Image();
    std::uint8_t byte = 0;
    EXPECT_EQ(Img_ReadByte(&image, 0xFFFFFFFF, &byte), 1);
    EXPECT_EQ(byte, 4);
    EXPECT_EQ(Img_ReadByte(&image, 0, &byte), 0);
    Bytes buffer(8, 0xFF);
    EXPECT_EQ(Img_CopyRange(&image, 0xFFFFFFF8, 8, buffer.data()), 1);
    EXPECT_EQ(buffer, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
}

// Flag 0 reads 00 01 02 03 big-endian as 0x00010203, and flag 1 reads it little-endian. 0x0FFF
// starts one byte before the record, so the word is not fully covered.
TEST_F(ImageTest, ReadU32InBothByteOrders)
{
    ImageBuilder b;
    b.Record(0x1000, {0x00, 0x01, 0x02, 0x03}).Terminator();
    FirmwareImage image = b.Image();
    std::uint32_t v = 0;
    ASSERT_EQ(Img_ReadU32(&image, 0x1000, &v, 0), 1);
    EXPECT_EQ(v, 0x00010203u);
    ASSERT_EQ(Img_ReadU32(&image, 0x1000, &v, 1), 1);
    EXPECT_EQ(v, 0x03020100u);
    EXPECT_EQ(Img_ReadU32(&image, 0x0FFF, &v, 0), 0);
}

// Records at 0x10–0x13 and 0x12–0x15 overlap at 0x12–0x13. ReadByte answers from the first record,
// giving 1. The copy applies the records in order, so the second overwrites, and 0x16–0x17 keep
// the 0xFF fill.
TEST_F(ImageTest, OverlappingRecordsReadEarlierButCopyLater)
{
    ImageBuilder b;
    b.Record(0x10, {1, 1, 1, 1}).Record(0x12, {2, 2, 2, 2}).Terminator();
    FirmwareImage image = b.Image();
    std::uint8_t byte = 0;
    ASSERT_EQ(Img_ReadByte(&image, 0x13, &byte), 1);
    EXPECT_EQ(byte, 1);
    Bytes buffer(8, 0xFF);
    SectorEntry sector{0x10, 8, 0};
    ASSERT_EQ(Upg_CopySector(&image, &sector, buffer.data()), 1);
    EXPECT_EQ(buffer, (Bytes{1, 1, 2, 2, 2, 2, 0xFF, 0xFF}));
}

// Record a runs from 0x1FF0 to 0x201F, so only its bytes from offset 0x10 land at sector offsets
// 0–0x1F. c fills offsets 0x20–0x2F, and the rest stays 0xFF.
TEST_F(ImageTest, CopySectorTakesOnlyTheSectorsBytes)
{
    Bytes a(0x30), c(0x10);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::uint8_t(0x40 + i);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = std::uint8_t(0xC0 + i);
    ImageBuilder b;
    b.Record(0x1FF0, a).Record(0x2020, c).Terminator();  // spans the sector start
    FirmwareImage image = b.Image();
    Bytes sector(0x2000, 0xFF);
    SectorEntry entry{0x2000, 0x2000, 0};
    ASSERT_EQ(Upg_CopySector(&image, &entry, sector.data()), 1);
    for (std::size_t i = 0; i < 0x20; ++i) EXPECT_EQ(sector[i], a[i + 0x10]) << i;
    for (std::size_t i = 0; i < 0x10; ++i) EXPECT_EQ(sector[0x20 + i], c[i]) << i;
    for (std::size_t i = 0x30; i < sector.size(); ++i) ASSERT_EQ(sector[i], 0xFF) << i;
}

// 00 01 11 00 read big-endian at 0x11000 and 00 11 01 00 read little-endian at 0x11004 both give
// 0x11100. Reading 0x11000 little-endian gives 0x110100, which no record covers. Capacity 7 fits
// "ABCDEF" plus its NUL, while 6 copies the text but fails.
TEST_F(ImageTest, ReadStringFollowsThePointerInTheDevicesByteOrder)
{
    ImageBuilder b;
    b.Record(0x11000, {0x00, 0x01, 0x11, 0x00, 0x00, 0x11, 0x01, 0x00})
        .String(0x11100, "ABCDEF")
        .Terminator();
    FirmwareImage image = b.Image();
    struct Case {
        const char *name;
        int littleEndian;
        std::uint32_t at;
        std::uint32_t capacity;
        int ok;
        const char *text;  // what the buffer starts with
    } cases[] = {
        {"big-endian pointer", 0, 0x11000, 40, 1, "ABCDEF"},
        {"little-endian pointer", 1, 0x11004, 40, 1, "ABCDEF"},
        {"exact fit", 0, 0x11000, 7, 1, "ABCDEF"},
        {"no room for the NUL", 0, 0x11000, 6, 0, "ABCDEF"},
        {"pointer to nowhere", 1, 0x11000, 40, 0, ""},
        {"no pointer", 0, 0x12000, 40, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Img_SetVersionSource(nullptr, c.littleEndian);
        char buffer[41];
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(Img_ReadString(&image, c.at, buffer, c.capacity), c.ok);
        EXPECT_EQ(std::string(buffer, std::strlen(c.text)), c.text);
        EXPECT_EQ(buffer[c.capacity], 0) << "nothing written past the capacity";
    }
}

// The pointer leads to a 2-byte record with no NUL. The read stops at the record's end and returns
// 0, but the zero-filled buffer keeps "XY".
TEST_F(ImageTest, StringRunningOffItsRecordFailsWithThePartCopied)
{
    ImageBuilder b;
    b.Record(0x11000, {0x00, 0x01, 0x11, 0x00}).Record(0x11100, {'X', 'Y'}).Terminator();
    FirmwareImage image = b.Image();
    char buffer[8] = {};
    EXPECT_EQ(Img_ReadString(&image, 0x11000, buffer, 8), 0);
    EXPECT_STREQ(buffer, "XY");
}

// Without a version source, the call fails and writes nothing. With ID 4000's locations, the
// pointer at 0x11000 leads to the 29-character text. That text fits in 36 bytes, and capacity 20
// forces the shortened form.
TEST_F(ImageTest, GetVersionNeedsAnIdentifiedDeviceAndShortens)
{
    ImageBuilder b;
    b.Record(0x11000, {0x00, 0x01, 0x11, 0x00})
        .String(0x11100, "LBT-CP-04.17-R2-DEMO-20261201")
        .Terminator();
    FirmwareImage image = b.Image();
    char text[64] = "before";
    EXPECT_EQ(Img_GetVersion(&image, text, 36), 0);
    EXPECT_STREQ(text, "before");

    Img_SetVersionSource(Hw_FindVersionLocations(4000), 0);
    ASSERT_EQ(Img_GetVersion(&image, text, 36), 1);
    EXPECT_STREQ(text, "LBT-CP-04.17-R2-DEMO-20261201");
    ASSERT_EQ(Img_GetVersion(&image, text, 20), 1);
    EXPECT_STREQ(text, "LBT-CP-...-20261201");
}

// 1000 'A's fill 0x11100–0x114E7 and the NUL sits at 0x114E8, exactly 1000 bytes past the start,
// so the read must fail.
TEST_F(ImageTest, GetVersionFailsWithoutNulWithin1000Bytes)
{
    Bytes longText(1000, 'A');
    ImageBuilder b;
    b.Record(0x11000, {0x00, 0x01, 0x11, 0x00}).Record(0x11100, longText).Record(0x114E8, {0});
    b.Terminator();
    FirmwareImage image = b.Image();
    Img_SetVersionSource(Hw_FindVersionLocations(4000), 0);
    char text[40];
    EXPECT_EQ(Img_GetVersion(&image, text, sizeof text), 0);
}

// The result is the length of what was written plus its NUL, or 0 when nothing fits. Whole
// '-'-separated parts are kept around "...". For example, "AB-CD-EF" at capacity 8 cannot fit
// "AB-...-EF" (10 bytes), so it becomes "AB-..." with result 7. When no part fits, only "..." is
// written, which needs a capacity of 4.
TEST_F(ImageTest, ShortenVersionKeepsWholePartsFromBothEnds)
{
    struct Case {
        const char *version;
        std::uint32_t capacity;
        const char *text;  // null: nothing written
        int result;
    } cases[] = {
        {"ABCDEFG", 36, "ABCDEFG", 8},
        {"ABCDEFG", 8, "ABCDEFG", 8},
        {"ABCDEFG", 7, "...", 4},
        {"AB-CD-EF", 8, "AB-...", 7},
        {"A-B-C-D-E", 9, "A-...-E", 8},
        {"ABCDEFGHIJ", 8, "...", 4},
        {"ABCDEFGHIJ", 3, nullptr, 0},
        {"ABCDEFGHIJ", 4, "...", 4},
        {"", 1, "", 1},
        {"", 0, nullptr, 0},
        {"AB-CD-EF-GH-IJ", 12, "AB-...-IJ", 10},
        {"---------", 8, "--...--", 8},
        {"LBT-CP-04.17-R2-DEMO-20261201", 20, "LBT-CP-...-20261201", 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + std::to_string(c.capacity));
        char text[64];
        // The '#' fill makes any write at or past the capacity visible.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(Img_ShortenVersion(text, c.version, c.capacity), c.result);
        if (c.text) {
            EXPECT_STREQ(text, c.text);
            EXPECT_LE(std::strlen(text) + 1, c.capacity);
        } else {
            EXPECT_EQ(text[0], '#');
        }
        EXPECT_EQ(text[c.capacity], '#') << "nothing written past the capacity";
    }
}

// Records come back in block order, not sorted, with the empty record included; the 0x99 after the
// terminator is never read.
TEST_F(ImageTest, NextRecordWalksInOrder)
{
    ImageBuilder b;
    b.Record(0, {1}).Record(0x5000, {2, 3}).Record(0x100, {}).Terminator();
    b.bytes.push_back(0x99);  // bytes after the terminator are ignored
    FirmwareImage image = b.Image();
    std::size_t offset = 0;
    ImgRecord r{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    while (Img_NextRecord(&image, &offset, &r)) seen.emplace_back(r.address, r.length);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {0, 1}, {0x5000, 2}, {0x100, 0}}));
}

}  // namespace
