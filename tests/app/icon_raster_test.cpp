// The program icon as pixels (Windows draws its icons from these): at every
// size the design's parts land where the design puts them, in its colours,
// on a transparent ground, with smoothed edges.

#include "icon_raster.h"

#include <gtest/gtest.h>

#include "icon_design.h"

namespace {

std::uint32_t Opaque(icon::Colour c)
{
    return 0xFF000000u | static_cast<std::uint32_t>(c.red) << 16 |
           static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

struct Spot {
    const char *what;
    double x, y;  // on the design's grid
    std::uint32_t pixel;
};

TEST(IconRaster, PartsInTheirColoursOnATransparentGround)
{
    // Each spot lies in a pixel wholly inside its part, even at 16 pixels.
    const Spot spots[] = {
        {"ground", 2, 2, 0},
        {"ground beside the antenna", 40, 8, 0},
        {"body", 18, 42, Opaque(icon::kBody)},
        {"display", 22, 26, Opaque(icon::kGlass)},
        {"arrow's head", 30, 46, Opaque(icon::kArrowColour)},
    };
    for (const int size : {16, 32, 48, 64}) {
        const std::vector<std::uint32_t> pixels = RasterIcon(size);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
        for (const Spot &spot : spots) {
            const int column = static_cast<int>(spot.x * size / icon::kGridSize);
            const int row = static_cast<int>(spot.y * size / icon::kGridSize);
            EXPECT_EQ(pixels[static_cast<std::size_t>(row * size + column)], spot.pixel)
                << spot.what << " at size " << size;
        }
        int smoothed = 0;
        for (const std::uint32_t p : pixels) {
            const std::uint32_t alpha = p >> 24;
            smoothed += alpha > 0 && alpha < 0xFF ? 1 : 0;
        }
        EXPECT_GT(smoothed, 0) << "size " << size;
    }
}

}  // namespace
