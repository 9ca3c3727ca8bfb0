#pragma once

// A progress bar that draws a text (or its percentage) across itself, in one
// colour over the filled part and another over the empty part. Its setters
// answer as the Windows progress control's messages do: with the value they
// replaced.

#include <QFrame>
#include <cstdint>
#include <string>

#include "text_progress_state.h"

class CTextProgressCtrl : public QFrame {
   public:
    using Colour = TextProgressState::Colour;  // 0x00BBGGRR
    static constexpr Colour kAutomaticColour = TextProgressState::kAutomaticColour;
    using Range = TextProgressState::Range;

    explicit CTextProgressCtrl(QWidget *parent = nullptr);

    int SetRange(std::uint16_t minimum, std::uint16_t maximum);  // 0; no redraw
    int GetRange(bool wantMinimum, Range *range) const;
    // Returns the previous position; redraws only when the filled width changes.
    int SetPos(int position);
    int GetPos() const { return state_.GetPos(); }

    Colour SetBarColour(Colour colour);
    Colour SetBkColour(Colour colour);
    Colour SetTextColour(Colour colour);
    void ShowText(bool show);

    // The text drawn instead of the percentage when not empty.
    void SetWindowText(const char *text);
    const std::string &WindowText() const { return state_.Text(); }

    // Vertical bar: filled from the bottom, no text.
    void SetVertical(bool vertical);

   protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

   private:
    TextProgressState state_;
};
