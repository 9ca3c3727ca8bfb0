// Faults the fuzz targets in fuzz/ found, each kept as a test of the fixed
// behaviour.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "hw_table.h"
#include "image.h"

namespace {

// fuzz_image: a capacity too small for even "..." left the text unwritten,
// yet the version was reported as read.
TEST(FuzzFindings, VersionThatDoesNotFitIsNotReported)
{
    const std::string version = "LBT-CP-04.17-R2-DEMO-20261201";
    // Record 1: the version pointer at 0x11000 (hardware 4000's location),
    // pointing at record 2, the string; then the terminating header.
    std::string bytes("\x00\x01\x10\x00\x00\x00\x00\x04\x00\x01\x11\x00", 12);
    bytes += std::string("\x00\x01\x11\x00\x00\x00\x00", 7);
    bytes += static_cast<char>(version.size() + 1);
    bytes += version;
    bytes += std::string(9, '\0');
    const FirmwareImage image{reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
    Img_SetVersionSource(Hw_FindVersionLocations(4000), 0);

    struct Case {
        std::uint32_t capacity;
        int result;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, nullptr}, {3, 0, nullptr}, {4, 1, "..."}, {64, 1, "LBT-CP-04.17-R2-DEMO-20261201"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capacity);
        char text[80];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(Img_GetVersion(&image, text, c.capacity), c.result);
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text[0], '#');
        }
    }
    Img_SetVersionSource(nullptr, 0);
}

}  // namespace
