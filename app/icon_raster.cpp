/*
 * Rasterizes the icon design by testing 16 points per pixel: ColourAt finds the shape on top at a
 * point, and RasterIcon averages the colours of the covered points and turns their share into
 * alpha.
 */
#include "icon_raster.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "icon_design.h"

namespace {

constexpr int kSamplesPerSide = 4;

bool InBox(const icon::Box &box, double x, double y)
{
    if (x < box.x || y < box.y || x > box.x + box.width || y > box.y + box.height) {
        return false;
    }
    // Inside unless in a corner square and beyond its quarter circle.
    const double r = std::min({box.cornerRadius, box.width / 2, box.height / 2});
    // The nearest point of the box shrunk by r on each side lies within r of every point of the
    // rounded box; r is capped at half a side, and r = 0 accepts the whole rectangle.
    const double cx = std::clamp(x, box.x + r, box.x + box.width - r);
    const double cy = std::clamp(y, box.y + r, box.y + box.height - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool InArrow(double x, double y)
{
    bool inside = false;
    const std::size_t count = std::size(icon::kArrow);
    // Even-odd crossing test: j trails i, so the first edge joins the last vertex to the first and
    // closes the shape.
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const icon::Point &a = icon::kArrow[i];
        const icon::Point &b = icon::kArrow[j];
        // The division runs only when the edge straddles y, so its ends never share a y.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// The colour on top at a point of the design's grid, if any.
std::optional<icon::Colour> ColourAt(double x, double y)
{
    // The arrow is tested first since it is painted last; among boxes, the last one holding the
    // point wins, as in kBoxes' order.
    if (InArrow(x, y)) {
        return icon::kArrowColour;
    }
    std::optional<icon::Colour> top;
    for (const icon::Box &box : icon::kBoxes) {
        if (InBox(box, x, y)) {
            top = box.fill;
        }
    }
    return top;
}

}  // namespace

std::vector<std::uint32_t> RasterIcon(int size)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(std::max(size, 0)) *
                                      static_cast<std::size_t>(std::max(size, 0)));
    // Size 32 gives scale 2, so column 0's samples sit at grid x 0.25, 0.75, 1.25 and 1.75; a size
    // of 0 or less runs no loop and returns an empty vector.
    const double scale = icon::kGridSize / size;
    constexpr int kSamples = kSamplesPerSide * kSamplesPerSide;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            int covered = 0;
            int red = 0, green = 0, blue = 0;
            for (int sy = 0; sy < kSamplesPerSide; ++sy) {
                for (int sx = 0; sx < kSamplesPerSide; ++sx) {
                    const double x = (column + (sx + 0.5) / kSamplesPerSide) * scale;
                    const double y = (row + (sy + 0.5) / kSamplesPerSide) * scale;
                    if (const auto colour = ColourAt(x, y)) {
                        ++covered;
                        red += colour->red;
                        green += colour->green;
                        blue += colour->blue;
                    }
                }
            }
            // No sample hit: the pixel stays 0, fully transparent.
            if (covered == 0) {
                continue;
            }
            const auto mean = [covered](int sum) {
                return static_cast<std::uint32_t>((sum + covered / 2) / covered);
            };
            // Straight alpha: the colour averages covered samples only, and alpha is their rounded
            // share, 8 of 16 giving (2040 + 8) / 16 = 128.
            const auto alpha =
                static_cast<std::uint32_t>((covered * 255 + kSamples / 2) / kSamples);
            pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                   static_cast<std::size_t>(column)] =
                alpha << 24 | mean(red) << 16 | mean(green) << 8 | mean(blue);
        }
    }
    return pixels;
}
