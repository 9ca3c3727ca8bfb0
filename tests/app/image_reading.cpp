#include "image_reading.h"

#include <algorithm>
#include <cstdlib>

namespace windowtest {

namespace {

// Antialiased edges of small glyphs (an ellipsis' dots) differ from the
// background by less than a stem does.
constexpr int kInkDifference = 75;
// A channel spread this wide is a colour, not a grey.
constexpr int kStrongColourSpread = 60;
// The dots of an ellipsis: at most this wide and tall, on the base line
// give or take this much.
constexpr int kDotSizePx = 3;
constexpr int kBaseLineSlackPx = 1;

int Difference(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

bool StrongColour(Rgb p)
{
    const int high = std::max({p.r, p.g, p.b});
    const int low = std::min({p.r, p.g, p.b});
    return high - low >= kStrongColourSpread;
}

}  // namespace

std::vector<InkRun> InkRuns(const Image &image, const Box &area)
{
    std::vector<InkRun> runs;
    bool inRun = false;
    for (int x = area.x; x < area.Right(); ++x) {
        int top = area.Bottom(), bottom = area.y;
        for (int y = area.y; y < area.Bottom(); ++y) {
            if (Difference(image.At(x, y), image.At(area.x, y)) >= kInkDifference) {
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
        if (top >= bottom) {
            inRun = false;
            continue;
        }
        if (!inRun) runs.push_back({x, x, top, bottom});
        inRun = true;
        InkRun &run = runs.back();
        run.right = x + 1;
        run.top = std::min(run.top, top);
        run.bottom = std::max(run.bottom, bottom);
    }
    return runs;
}

bool EndsInEllipsis(const Image &image, const Box &area, bool hasArrow)
{
    std::vector<InkRun> runs = InkRuns(image, area);
    if (hasArrow && !runs.empty()) runs.pop_back();
    if (runs.size() < 4) return false;
    const int baseLine = runs.front().bottom;  // the first glyph has no descender
    const auto dot = [&](const InkRun &run) {
        return run.right - run.left <= kDotSizePx && run.bottom - run.top <= kDotSizePx &&
               std::abs(run.bottom - baseLine) <= kBaseLineSlackPx;
    };
    return std::all_of(runs.end() - 3, runs.end(), dot);
}

double ColouredShare(const Image &image)
{
    const auto coloured = std::count_if(image.pixels.begin(), image.pixels.end(), StrongColour);
    return image.pixels.empty() ? 0.0 : static_cast<double>(coloured) / image.pixels.size();
}

std::optional<ListRows> ReadListRows(const Image &popup, int above)
{
    // Inside the popup's frame, left of where any text starts.
    constexpr int kEdgeColumn = 2;
    const int height = popup.area.height;
    int top = 0;
    while (top < height && !StrongColour(popup.At(kEdgeColumn, top))) ++top;
    int bottom = top;
    while (bottom < height && StrongColour(popup.At(kEdgeColumn, bottom))) ++bottom;
    if (top == bottom) return std::nullopt;

    ListRows rows;
    rows.rowHeight = bottom - top;
    // The band's first line is the item's margin, above any glyph: it runs
    // the list's whole width.
    const Rgb band = popup.At(kEdgeColumn, top);
    rows.viewRight = kEdgeColumn;
    while (rows.viewRight < popup.area.width &&
           Difference(popup.At(rows.viewRight, top), band) < kInkDifference) {
        ++rows.viewRight;
    }
    for (int i = above; i >= 0; --i) {
        const int rowTop = top - i * rows.rowHeight;
        if (rowTop < 0) continue;
        const std::vector<InkRun> runs =
            InkRuns(popup, Box{kEdgeColumn, rowTop, rows.viewRight - kEdgeColumn, rows.rowHeight});
        rows.textEnds.push_back(runs.empty() ? kEdgeColumn : runs.back().right);
    }
    return rows;
}

}  // namespace windowtest
