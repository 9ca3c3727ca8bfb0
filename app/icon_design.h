#pragma once

// The program icon's one design, in plain C++: the dialog paints it
// (app_icon.cpp) and the build writes the desktop's SVG icon from it
// (tools/desktop/icon_svg.cpp). A transceiver with its antenna and an arrow
// into it, the firmware going in; on a 64 x 64 grid.

#include <cstdint>

namespace icon {

struct Colour {
    std::uint8_t red, green, blue;
};

struct Box {
    double x, y, width, height, cornerRadius;
    Colour fill;
};

struct Point {
    double x, y;
};

inline constexpr double kGridSize = 64;

inline constexpr Colour kBody{0x2F, 0x4F, 0x6F};
inline constexpr Colour kGlass{0xCF, 0xE3, 0xF5};
inline constexpr Colour kArrowColour{0xF5, 0xB3, 0x35};

// Painted in this order, the arrow last.
inline constexpr Box kBoxes[] = {
    {14, 18, 36, 42, 5, kBody},   // the transceiver
    {19, 24, 26, 16, 2, kGlass},  // its display
    {29, 4, 6, 16, 2, kBody},     // the antenna
    {19, 44, 4, 4, 0, kGlass},    // two keys
    {41, 44, 4, 4, 0, kGlass},
};
inline constexpr Point kArrow[] = {{32, 52}, {24, 44}, {29, 44}, {29, 32},
                                   {35, 32}, {35, 44}, {40, 44}};

}  // namespace icon
