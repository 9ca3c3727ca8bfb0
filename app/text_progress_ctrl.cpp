#include "text_progress_ctrl.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>

namespace {

QColor ToQColor(CTextProgressCtrl::Colour colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget *parent) : QFrame(parent)
{
    // Smooth bar with a sunken client edge.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // Painting covers the whole control; no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CTextProgressCtrl::SetRange(std::uint16_t minimum, std::uint16_t maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    return 0;
}

int CTextProgressCtrl::GetRange(bool wantMinimum, Range *range) const
{
    if (range != nullptr) {
        range->low = minimum_;
        range->high = maximum_;
    }
    return wantMinimum ? minimum_ : maximum_;
}

int CTextProgressCtrl::FilledWidth() const
{
    if (maximum_ == minimum_) {
        return 0;
    }
    const double fraction =
        (static_cast<double>(position_) - minimum_) / (static_cast<double>(maximum_) - minimum_);
    return static_cast<int>(contentsRect().width() * fraction);
}

int CTextProgressCtrl::SetPos(int position)
{
    const int previous = position_;
    position_ = position;
    const int filled = FilledWidth();
    if (filled != lastFilledWidth_) {
        lastFilledWidth_ = filled;
        repaint();
    }
    return previous;
}

CTextProgressCtrl::Colour CTextProgressCtrl::InvalidateAndStore(Colour &field, Colour colour)
{
    update();
    const Colour previous = field;
    field = colour;
    return previous;
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBarColour(Colour colour)
{
    return InvalidateAndStore(barColour_, colour);
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBkColour(Colour colour)
{
    return InvalidateAndStore(bkColour_, colour);
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetTextColour(Colour colour)
{
    return InvalidateAndStore(textColour_, colour);
}

void CTextProgressCtrl::ShowText(bool show)
{
    if (show != showText_) {
        update();
    }
    showText_ = show;
}

void CTextProgressCtrl::SetWindowText(const char *text)
{
    const char *newText = text != nullptr ? text : "";
    if (text_ != newText) {
        text_ = newText;
        update();
    }
}

void CTextProgressCtrl::SetVertical(bool vertical)
{
    vertical_ = vertical;
    update();
}

void CTextProgressCtrl::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    lastFilledWidth_ = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);  // the sunken edge around the client area
    if (minimum_ >= maximum_) {
        return;
    }
    const QRect client = contentsRect();
    if (client.isEmpty()) {
        return;
    }
    const QColor bar = barColour_ == kAutomaticColour ? palette().color(QPalette::Highlight)
                                                      : ToQColor(barColour_);
    const QColor background =
        bkColour_ == kAutomaticColour ? palette().color(QPalette::Base) : ToQColor(bkColour_);
    const double fraction =
        (static_cast<double>(position_) - minimum_) / (static_cast<double>(maximum_) - minimum_);

    // Drawn off-screen and copied at the end, so the bar never flickers.
    const qreal ratio = devicePixelRatioF();
    QPixmap canvas(client.size() * ratio);
    canvas.setDevicePixelRatio(ratio);
    QPainter painter(&canvas);
    painter.setFont(parentWidget() != nullptr ? parentWidget()->font() : font());

    const QRect area(QPoint(0, 0), client.size());
    QRect filled;
    QRect empty;
    if (vertical_) {
        const int height = std::clamp(static_cast<int>(area.height() * fraction), 0, area.height());
        filled = QRect(0, area.height() - height, area.width(), height);
        empty = QRect(0, 0, area.width(), area.height() - height);
    } else {
        const int width = std::clamp(static_cast<int>(area.width() * fraction), 0, area.width());
        filled = QRect(0, 0, width, area.height());
        empty = QRect(width, 0, area.width() - width, area.height());
    }
    painter.fillRect(filled, bar);
    painter.fillRect(empty, background);

    if (showText_ && !vertical_) {
        const QString text =
            text_.empty() ? QString::asprintf("%d%%", static_cast<int>(fraction * 100))
                          : QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        painter.setClipRect(filled);
        painter.setPen(textColour_ == kAutomaticColour ? background : ToQColor(textColour_));
        painter.drawText(area, flags, text);
        painter.setClipRect(empty);
        painter.setPen(textColour_ == kAutomaticColour ? bar : ToQColor(textColour_));
        painter.drawText(area, flags, text);
    }
    painter.end();

    QPainter screen(this);
    screen.drawPixmap(client.topLeft(), canvas);
    if (hasFocus()) {
        // The bar holds the focus during a run: the keyboard is seen to rest
        // here, where no key ends or starts anything.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = client.adjusted(1, 1, -1, -1);
        focus.backgroundColor = bar;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &screen, this);
    }
}
