#pragma once

// The program icon's design (icon_design.h) as pixels, without any toolkit:
// for a platform whose icons are bitmaps made at run time (Windows, at the
// sizes its screen's DPI asks for). Edges are smoothed by sampling each pixel
// on a grid of points.

#include <cstdint>
#include <vector>

// size x size pixels, row by row from the top, each 0xAARRGGBB with straight
// (not premultiplied) alpha.
std::vector<std::uint32_t> RasterIcon(int size);
