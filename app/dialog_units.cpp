/*
 * Measures the dialog font once for its two base units; every pixel value then comes from MulDiv's
 * rounded integer scaling.
 */
#include "dialog_units.h"

#include <QFontMetrics>
#include <cstdint>

DialogUnits DialogUnits::FromFont(const QFont &font)
{
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // alphabet / 26 is twice the mean letter width, and +1 then /2 rounds it: 364 pixels gives 14,
    // then 7.
    return DialogUnits((alphabet / 26 + 1) / 2, metrics.height());
}

int DialogUnits::MulDiv(int value, int numerator, int denominator)
{
    // 64 bits keep the product from overflowing, and rounding the magnitude makes -35/4 give -9 as
    // 35/4 gives 9.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}
