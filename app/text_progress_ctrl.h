#pragma once

// A progress bar that draws a text (or its percentage) across itself, in one
// colour over the filled part and another over the empty part. Its setters
// answer as the Windows progress control's messages do: with the value they
// replaced.

#include <QFrame>
#include <cstdint>
#include <string>

class CTextProgressCtrl : public QFrame {
   public:
    using Colour = std::uint32_t;  // 0x00BBGGRR
    static constexpr Colour kAutomaticColour = 0xFF000000;

    struct Range {
        int low;
        int high;
    };

    explicit CTextProgressCtrl(QWidget *parent = nullptr);

    int SetRange(std::uint16_t minimum, std::uint16_t maximum);  // 0; no redraw
    int GetRange(bool wantMinimum, Range *range) const;
    // Returns the previous position; redraws only when the filled width changes.
    int SetPos(int position);
    int GetPos() const { return position_; }

    Colour SetBarColour(Colour colour);
    Colour SetBkColour(Colour colour);
    Colour SetTextColour(Colour colour);
    void ShowText(bool show);

    // The text drawn instead of the percentage when not empty.
    void SetWindowText(const char *text);
    const std::string &WindowText() const { return text_; }

    // Vertical bar: filled from the bottom, no text.
    void SetVertical(bool vertical);

   protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

   private:
    int FilledWidth() const;
    Colour InvalidateAndStore(Colour &field, Colour colour);

    Colour textColour_ = kAutomaticColour;
    int position_ = 0;
    int maximum_ = 100;
    int minimum_ = 0;
    std::string text_;
    bool showText_ = true;
    int lastFilledWidth_ = -1;
    Colour barColour_ = kAutomaticColour;
    Colour bkColour_ = kAutomaticColour;
    bool vertical_ = false;
};
