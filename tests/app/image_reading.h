#pragma once

// What a window test reads off a screen grab without knowing the font: where
// text ends, whether it ends in an ellipsis, how much of an area is a
// coloured fill (a progress bar's), and the rows of a list's popup.

#include <optional>
#include <vector>

#include "x_screen.h"

namespace windowtest {

// The columns of a run of adjacent inked columns (a glyph or a few touching
// ones), and the rows their ink covers.
struct InkRun {
    int left = 0, right = 0;  // one past the last column
    int top = 0, bottom = 0;  // one past the last row
    bool operator==(const InkRun &) const = default;
};

// Ink: a pixel well darker or lighter than its row's background, the colour
// of the area's first column. Runs of inked columns within area (relative to
// the image, as the runs are), left to right.
std::vector<InkRun> InkRuns(const Image &image, const Box &area);

// Whether the text in area ends in "..." drawn as an ellipsis: before the
// last run (the drop-down arrow, when hasArrow) three small dots side by
// side on the text's base line.
bool EndsInEllipsis(const Image &image, const Box &area, bool hasArrow);

// The share of the image's pixels that are a strong colour (not grey, not
// white), as a progress bar's fill is.
double ColouredShare(const Image &image);

// A drop-down list's open popup: its highlighted row and the rows above it.
struct ListRows {
    int rowHeight = 0;
    int viewRight = 0;          // one past the list's last column (the scroll bar follows)
    std::vector<int> textEnds;  // one past each row's text, highlighted row last
};
// Reads the highlighted row (a band of strong colour at the list's left
// edge) and up to `above` rows over it; nothing when there is no such band.
std::optional<ListRows> ReadListRows(const Image &popup, int above);

}  // namespace windowtest
