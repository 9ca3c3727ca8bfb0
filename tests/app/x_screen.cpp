/*
 * Reads an X server's screen through one Xlib connection that each XScreen opens and closes: the
 * screen size, where a window named by a numeric id lies in root coordinates with or without its
 * window manager frame, the viewable override-redirect top-level windows, and the RGB pixels of a
 * rectangle. Every query takes the default screen's root window as its reference, so all boxes
 * share one coordinate space and a box from WindowArea or FrameArea can go straight to Grab.
 * Image::Save writes those pixels out as a binary PPM file.
 */
#include "x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace windowtest {

namespace {

// A window that went between listing and asking is no error here.
extern "C" int IgnoreXError(Display *, XErrorEvent *)
{
    // Xlib does not use this return value; what matters is that the default handler, which ends
    // the process, is no longer called.
    return 0;
}

// The share of a channel in a pixel value, scaled to 0..255.
std::uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) return 0;
    // Finds the lowest set bit of the mask, so the channel's bits can be shifted down to start at
    // bit 0.
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const unsigned long max = mask >> shift;
    // Scales by the channel's own maximum. With a 5-bit mask 0xF800, max is 31 and a field of 16
    // gives 16*255/31 = 131; with an 8-bit mask max is 255 and the value is kept.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

}  // namespace

void Image::Save(const std::string &path) const
{
    // When the file cannot be opened, nothing is written and no error is reported.
    if (std::FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fprintf(file, "P6\n%d %d\n255\n", area.width, area.height);
        // Pixels go out in stored order, so the count must equal area.width * area.height for the
        // header to match the data.
        for (const Rgb &p : pixels) {
            const unsigned char bytes[3] = {p.r, p.g, p.b};
            std::fwrite(bytes, 1, 3, file);
        }
        std::fclose(file);
    }
}

// A null display_ marks a failed connection; the other members dereference it without checking, so
// callers test Connected() first.
XScreen::XScreen() : display_(XOpenDisplay(nullptr))
{
    // The handler is process-wide and stays installed after this object is gone.
    XSetErrorHandler(IgnoreXError);
}

XScreen::~XScreen()
{
    if (display_ != nullptr) XCloseDisplay(display_);
}

Box XScreen::Screen() const
{
    const int screen = DefaultScreen(display_);
    // Origin 0,0 because the root window covers the whole default screen.
    return {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

Box XScreen::WindowArea(const std::string &id) const
{
    // Base 0 accepts decimal and 0x-prefixed ids; text that does not parse yields 0 and an empty
    // box.
    const Window window = std::strtoul(id.c_str(), nullptr, 0);
    XWindowAttributes attributes{};
    // When the window has gone, XGetWindowAttributes fails, the error handler swallows the error,
    // and the result is an empty box.
    if (window == 0 || XGetWindowAttributes(display_, window, &attributes) == 0) return {};
    int x = 0, y = 0;
    Window child = 0;
    // Maps the window's inner origin into root coordinates; the width and height come from the
    // attributes and leave the border out.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

Box XScreen::FrameArea(const std::string &id) const
{
    const Box inside = WindowArea(id);
    const Window window = std::strtoul(id.c_str(), nullptr, 0);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    // Asks for four 32-bit items of type CARDINAL; an empty inside box skips the request.
    if (inside.Empty() ||
        XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0,
                           4, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) != Success) {
        return inside;
    }
    Box frame = inside;
    // If the property is missing, the format and count do not match, and the unframed box is
    // returned.
    if (data != nullptr && format == 32 && count == 4) {
        // left, right, top, bottom
        const auto *extents = reinterpret_cast<const long *>(data);
        // Xlib hands format-32 data over as longs. Inside {100,50,400,300} with extents 2,2,30,2
        // gives {98,20,404,332}.
        frame = {inside.x - static_cast<int>(extents[0]), inside.y - static_cast<int>(extents[2]),
                 inside.width + static_cast<int>(extents[0] + extents[1]),
                 inside.height + static_cast<int>(extents[2] + extents[3])};
    }
    // Freed on every path that got data, including a reply with an unexpected shape.
    if (data != nullptr) XFree(data);
    return frame;
}

std::vector<Box> XScreen::UnframedWindows() const
{
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    std::vector<Box> boxes;
    // Flushes and waits for pending requests, so windows the program under test has just mapped
    // appear in the tree.
    XSync(display_, False);
    // Only direct children of the root are examined; their x and y are relative to the root and so
    // are screen coordinates.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return boxes;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, children[i], &a) != 0 && a.map_state == IsViewable &&
            a.override_redirect) {
            boxes.push_back({a.x, a.y, a.width, a.height});
        }
    }
    XFree(children);
    return boxes;
}

Image XScreen::Grab(const Box &area) const
{
    Image image;
    image.area = area;
    XImage *x = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                          static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                          AllPlanes, ZPixmap);
    // A rectangle that is empty or extends past the screen makes XGetImage fail; the image then
    // has an empty area and no pixels.
    if (x == nullptr) {
        image.area = {};
        return image;
    }
    image.pixels.reserve(static_cast<std::size_t>(area.width * area.height));
    // Row-major order, matching Image::At's y * area.width + x.
    for (int y = 0; y < area.height; ++y) {
        for (int column = 0; column < area.width; ++column) {
            const unsigned long p = XGetPixel(x, column, y);
            image.pixels.push_back(
                {Channel(p, x->red_mask), Channel(p, x->green_mask), Channel(p, x->blue_mask)});
        }
    }
    XDestroyImage(x);
    return image;
}

}  // namespace windowtest
