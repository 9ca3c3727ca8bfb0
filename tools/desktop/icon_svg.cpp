// icon_svg FILE: writes the program icon's design (app/icon_design.h) as the
// SVG icon of the desktop entry.
#include <cstdio>
#include <fstream>

#include "icon_design.h"

namespace {

// "#rrggbb" is seven characters plus the terminating zero, which fits hex when each channel is at
// most 0xFF.
void Fill(std::ostream &out, icon::Colour c)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.red, c.green, c.blue);
    out << " fill=\"" << hex << "\"/>\n";
}

}  // namespace

int main(int argc, char **argv)
{
    // Exit status 2 when not given exactly one file name.
    if (argc != 2) return 2;
    std::ofstream out(argv[1], std::ios::trunc);
    // The same grid size sets the size and the viewBox, so box and arrow coordinates are in grid
    // units.
    const auto grid = static_cast<int>(icon::kGridSize);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << grid << "\" height=\"" << grid
        << "\" viewBox=\"0 0 " << grid << ' ' << grid << "\">\n"
        << "  <title>Dunmere</title>\n";
    for (const icon::Box &b : icon::kBoxes) {
        out << "  <rect x=\"" << b.x << "\" y=\"" << b.y << "\" width=\"" << b.width
            << "\" height=\"" << b.height << "\" rx=\"" << b.cornerRadius << '"';
        Fill(out, b.fill);
    }
    out << "  <polygon points=\"";
    // Empty for the first point so that points are separated by single spaces with none in front.
    const char *separator = "";
    for (const icon::Point &p : icon::kArrow) {
        out << separator << p.x << ',' << p.y;
        separator = " ";
    }
    out << '"';
    Fill(out, icon::kArrowColour);
    out << "</svg>\n";
    out.close();
    // Closing first flushes the file, so a failed flush also makes the result 1.
    return out ? 0 : 1;
}
