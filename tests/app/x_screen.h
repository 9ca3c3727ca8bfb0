#pragma once

// What a window test reads of the X server that DISPLAY names, through a
// connection of its own: where a window lies on the screen, the windows that
// no window manager frames (a drop-down list's popup, a tooltip), and the
// pixels of a part of the screen.

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace windowtest {

// A rectangle in screen pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    int Right() const { return x + width; }    // one past the last column
    int Bottom() const { return y + height; }  // one past the last row
    Box Inset(int px) const { return {x + px, y + px, width - 2 * px, height - 2 * px}; }
    bool operator==(const Box &) const = default;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

// Pixels of a part of the screen, row by row; area says which part.
struct Image {
    Box area;
    std::vector<Rgb> pixels;

    // x and y relative to area.
    Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * area.width + x)]; }
    bool operator==(const Image &other) const { return pixels == other.pixels; }
    // As a binary PPM file, for a look at what a failed test saw.
    void Save(const std::string &path) const;
};

class XScreen {
   public:
    XScreen();  // Connected() tells whether that worked
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    bool Connected() const { return display_ != nullptr; }
    Box Screen() const;
    // Where the inside of window id (as xdotool names it) lies on the
    // screen, without the window manager's frame; empty when it is gone.
    Box WindowArea(const std::string &id) const;
    // The same with the frame the window manager says it put around it
    // (_NET_FRAME_EXTENTS: title bar, borders).
    Box FrameArea(const std::string &id) const;
    // The mapped windows that no window manager frames, in stacking order,
    // bottom first.
    std::vector<Box> UnframedWindows() const;
    Image Grab(const Box &area) const;

   private:
    _XDisplay *display_ = nullptr;
};

}  // namespace windowtest
