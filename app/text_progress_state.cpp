/*
 * Keeps the bar's range, position, text and colours, and turns them into a layout on request.
 * Setters report the value they replaced or whether a redraw is needed. SetPos remembers the last
 * filled width drawn, so the control repaints only when the fill moves by a pixel.
 */
#include "text_progress_state.h"

#include <algorithm>
#include <cstdio>

int TextProgressState::SetRange(std::uint16_t minimum, std::uint16_t maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    return 0;
}

int TextProgressState::SetRange32(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    return 0;
}

int TextProgressState::GetRange(bool wantMinimum, Range *range) const
{
    if (range != nullptr) {
        range->low = minimum_;
        range->high = maximum_;
    }
    return wantMinimum ? minimum_ : maximum_;
}

double TextProgressState::Fraction() const
{
    // Computed in double, so the differences cannot overflow int even for extreme SetRange32
    // bounds.
    return (static_cast<double>(position_) - minimum_) / (static_cast<double>(maximum_) - minimum_);
}

int TextProgressState::FilledExtent(int extent) const
{
    // An empty range fills nothing instead of dividing by zero.
    if (maximum_ == minimum_) {
        return 0;
    }
    // Truncates toward zero: position 1 of 0..100 over 150 pixels fills 1 pixel.
    return static_cast<int>(extent * Fraction());
}

int TextProgressState::SetPos(int position, int clientWidth, bool &redraw)
{
    const int previous = position_;
    position_ = position;
    const int filled = FilledExtent(clientWidth);
    // Compared with the width last drawn, not the last position, so steps too small to move the
    // fill draw nothing; the -1 left by a resize forces a draw.
    redraw = filled != lastFilledWidth_;
    if (redraw) {
        lastFilledWidth_ = filled;
    }
    return previous;
}

bool TextProgressState::ShowText(bool show)
{
    const bool changed = show != showText_;
    showText_ = show;
    return changed;
}

bool TextProgressState::SetText(const char *text)
{
    const char *newText = text != nullptr ? text : "";
    if (text_ == newText) {
        return false;
    }
    text_ = newText;
    return true;
}

std::optional<TextProgressState::Layout> TextProgressState::LayOut(int width, int height,
                                                                   Colour systemHighlight,
                                                                   Colour systemWindow) const
{
    if (minimum_ >= maximum_ || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    Layout layout{};
    layout.bar = barColour_ == kAutomaticColour ? systemHighlight : barColour_;
    layout.background = bkColour_ == kAutomaticColour ? systemWindow : bkColour_;
    // Neither the range nor the position clamps: a position outside the
    // range fills nothing or everything.
    if (vertical_) {
        // Clamped because a position outside the range gives a negative or oversized extent; the
        // filled part's top sits at height - filled.
        const int filled = std::clamp(FilledExtent(height), 0, height);
        layout.filled = {0, height - filled, width, filled};
        layout.empty = {0, 0, width, height - filled};
        return layout;
    }
    const int filled = std::clamp(FilledExtent(width), 0, width);
    layout.filled = {0, 0, filled, height};
    layout.empty = {filled, 0, width - filled, height};
    if (showText_) {
        if (text_.empty()) {
            char percent[16];
            // Truncated, so 999 of 0..1000 shows 99% and only the maximum shows 100%.
            std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(Fraction() * 100));
            layout.text = percent;
        } else {
            layout.text = text_;
        }
        // Automatic text takes the background colour over the bar and the bar colour over the
        // empty part, so each half contrasts with what lies behind it.
        layout.textOverFilled = textColour_ == kAutomaticColour ? layout.background : textColour_;
        layout.textOverEmpty = textColour_ == kAutomaticColour ? layout.bar : textColour_;
    }
    return layout;
}
