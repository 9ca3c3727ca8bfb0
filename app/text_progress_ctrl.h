#pragma once

// A progress bar that draws a text (or its percentage) across itself, in one
// colour over the filled part and another over the empty part. The program
// changes its state through methods; AnswerWindowsMessage takes the same
// changes by the message numbers of the Windows progress control it stands
// in for.

#include <QFrame>
#include <cstdint>
#include <string>

class CTextProgressCtrl : public QFrame {
   public:
    using Colour = std::uint32_t;  // 0x00BBGGRR
    static constexpr Colour kAutomaticColour = 0xFF000000;

    // Message numbers accepted by AnswerWindowsMessage.
    enum Message : unsigned {
        kSetText = 0x000C,
        kGetText = 0x000D,
        kSetRange = 0x0401,
        kSetPos = 0x0402,
        kDeltaPos = 0x0403,
        kSetStep = 0x0404,
        kStepIt = 0x0405,
        kSetRange32 = 0x0406,
        kGetRange = 0x0407,
        kGetPos = 0x0408,
        kSetBarColour = 0x0409,
        kSetTextColour = 0x0464,
        kShowText = 0x0465,
        kSetBkColour = 0x2001,
    };

    struct Range {
        int low;
        int high;
    };

    explicit CTextProgressCtrl(QWidget *parent = nullptr);

    // Answers one message of the Windows progress control with the method
    // that does the same, with that control's arguments and result. No code
    // of the program sends messages; the tests use this entry to hold the
    // control to the Windows control's answers. kSetText takes a
    // const char * (null counts as empty) in lParam; kGetText a char buffer
    // in lParam and its size in wParam; kGetRange a Range * (may be null) in
    // lParam. Messages not listed return 0.
    std::intptr_t AnswerWindowsMessage(unsigned message, std::uintptr_t wParam = 0,
                                       std::intptr_t lParam = 0);

    int SetRange(std::uint16_t minimum, std::uint16_t maximum);  // 0; no redraw
    int SetRange32(int minimum, int maximum);                    // 0; no redraw
    int GetRange(bool wantMinimum, Range *range) const;
    // Returns the previous position; redraws only when the filled width changes.
    int SetPos(int position);
    int OffsetPos(int increment) { return SetPos(position_ + increment); }
    int SetStep(int step);
    int StepIt() { return SetPos(position_ + step_); }
    int GetPos() const { return position_; }

    Colour SetBarColour(Colour colour);
    Colour SetBkColour(Colour colour);
    Colour SetTextColour(Colour colour);
    void ShowText(bool show);

    // The text drawn instead of the percentage when not empty.
    void SetWindowText(const char *text);
    const std::string &WindowText() const { return text_; }
    // Copies the text, cut to fit size bytes with its NUL; characters copied.
    int GetWindowText(char *buffer, int size) const;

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
