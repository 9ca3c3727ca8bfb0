#pragma once

// The text progress bar's state and drawing rules, free of any toolkit: its
// range, position, text and colours, the answers its setters give (the value
// each replaced), and how its client area splits into the filled and the
// empty part with the text across both. The Qt control and the Win32 window
// class each hold one and paint what it lays out.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The bar of a failed run: a red that keeps the bar's automatic text (drawn
// in the window colour over the bar) readable. 0x00BBGGRR.
inline constexpr std::uint32_t kFailedBarColour = 0x00281CC0;

class TextProgressState {
   public:
    using Colour = std::uint32_t;  // 0x00BBGGRR
    static constexpr Colour kAutomaticColour = 0xFF000000;

    struct Range {
        int low;
        int high;
    };
    struct Rect {
        int x, y, width, height;
    };
    // What one paint draws: the two parts in their colours, then the text
    // (when not empty) centred in the whole client area, clipped to each part
    // in that part's text colour.
    struct Layout {
        Rect filled;
        Rect empty;
        Colour bar;
        Colour background;
        std::string text;
        Colour textOverFilled;
        Colour textOverEmpty;
    };

    int SetRange(std::uint16_t minimum, std::uint16_t maximum);  // 0; no redraw
    int SetRange32(int minimum, int maximum);                    // 0; no redraw
    int GetRange(bool wantMinimum, Range *range) const;
    // Stores the position and returns the previous one; redraw tells whether
    // the filled width of a client clientWidth wide has changed since the
    // last redraw (always after a resize).
    int SetPos(int position, int clientWidth, bool &redraw);
    int GetPos() const { return position_; }
    // The increment of a step; returns the previous one.
    int SetStep(int step) { return std::exchange(step_, step); }
    int Step() const { return step_; }
    // The client's size changed: the next position redraws.
    void Resized() { lastFilledWidth_ = -1; }

    Colour SetBarColour(Colour colour) { return Exchange(barColour_, colour); }
    Colour SetBkColour(Colour colour) { return Exchange(bkColour_, colour); }
    Colour SetTextColour(Colour colour) { return Exchange(textColour_, colour); }
    // True when the value changed (the bar must be redrawn).
    bool ShowText(bool show);
    // The text drawn instead of the percentage when not empty (null counts
    // as empty); true when it changed.
    bool SetText(const char *text);
    const std::string &Text() const { return text_; }
    // Vertical bar: filled from the bottom, no text.
    void SetVertical(bool vertical) { vertical_ = vertical; }

    // The paint of a client area width x height pixels; the system's
    // highlight and window colours stand in for the automatic colours.
    // Nothing is drawn (no layout) when the minimum is not below the maximum.
    std::optional<Layout> LayOut(int width, int height, Colour systemHighlight,
                                 Colour systemWindow) const;

   private:
    static Colour Exchange(Colour &field, Colour colour)
    {
        const Colour previous = field;
        field = colour;
        return previous;
    }
    double Fraction() const;
    int FilledExtent(int extent) const;

    Colour textColour_ = kAutomaticColour;
    int position_ = 0;
    int step_ = 1;
    int maximum_ = 100;
    int minimum_ = 0;
    std::string text_;
    bool showText_ = true;
    int lastFilledWidth_ = -1;
    Colour barColour_ = kAutomaticColour;
    Colour bkColour_ = kAutomaticColour;
    bool vertical_ = false;
};
