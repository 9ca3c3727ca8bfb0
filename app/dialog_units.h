#pragma once

// Dialog units to pixels. A horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height,
// so a dialog keeps its proportions whatever the font and the screen's DPI.

#include <QFont>
#include <QRect>

class DialogUnits {
   public:
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
    // Base units from the font: the average width of the 52 letters of the
    // Latin alphabet, rounded, and the font's height.
    static DialogUnits FromFont(const QFont &font);

    int X(int units) const { return MulDiv(units, baseX_, 4); }
    int Y(int units) const { return MulDiv(units, baseY_, 8); }
    QRect Rect(int x, int y, int width, int height) const
    {
        return QRect(X(x), Y(y), X(width), Y(height));
    }
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

    // value * numerator / denominator (denominator > 0), rounded half away
    // from zero.
    static int MulDiv(int value, int numerator, int denominator);

   private:
    int baseX_;
    int baseY_;
};
