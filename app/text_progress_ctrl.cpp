/*
 * Wraps TextProgressState in a Qt frame: setters forward to the state and schedule a paint, and
 * paintEvent asks the state for a layout of the contents rectangle and draws it. Colours pass
 * between Qt and the state's 0x00BBGGRR form through two helpers, with the palette's highlight and
 * base as the automatic colours.
 */
#include "text_progress_ctrl.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

QColor ToQColor(CTextProgressCtrl::Colour colour)
{
    // Red is the low byte, then green, then blue: 0x00332211 gives red 0x11, green 0x22 and blue
    // 0x33.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

CTextProgressCtrl::Colour FromQColor(const QColor &colour)
{
    // Alpha is dropped and the top byte stays 0, so a palette colour can never equal
    // kAutomaticColour.
    return static_cast<CTextProgressCtrl::Colour>(colour.red()) |
           static_cast<CTextProgressCtrl::Colour>(colour.green()) << 8 |
           static_cast<CTextProgressCtrl::Colour>(colour.blue()) << 16;
}

QRect ToQRect(const TextProgressState::Rect &rect)
{
    return QRect(rect.x, rect.y, rect.width, rect.height);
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
    return state_.SetRange(minimum, maximum);
}

int CTextProgressCtrl::GetRange(bool wantMinimum, Range *range) const
{
    return state_.GetRange(wantMinimum, range);
}

int CTextProgressCtrl::SetPos(int position)
{
    bool redraw = false;
    // repaint() draws at once, so the bar moves even when the caller does not return to the event
    // loop between steps.
    const int previous = state_.SetPos(position, contentsRect().width(), redraw);
    if (redraw) {
        repaint();
    }
    return previous;
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBarColour(Colour colour)
{
    // update() only schedules a paint, so calling it before the state changes still draws the new
    // colour.
    update();
    return state_.SetBarColour(colour);
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBkColour(Colour colour)
{
    update();
    return state_.SetBkColour(colour);
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetTextColour(Colour colour)
{
    update();
    return state_.SetTextColour(colour);
}

void CTextProgressCtrl::ShowText(bool show)
{
    if (state_.ShowText(show)) {
        update();
    }
}

void CTextProgressCtrl::SetWindowText(const char *text)
{
    if (state_.SetText(text)) {
        update();
    }
}

void CTextProgressCtrl::SetVertical(bool vertical)
{
    state_.SetVertical(vertical);
    update();
}

void CTextProgressCtrl::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    state_.Resized();
}

void CTextProgressCtrl::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);  // the sunken edge around the client area
    const QRect client = contentsRect();
    // No layout comes back when the range is empty or reversed or the client has no area; then
    // only the frame is drawn.
    const auto layout = state_.LayOut(client.width(), client.height(),
                                      FromQColor(palette().color(QPalette::Highlight)),
                                      FromQColor(palette().color(QPalette::Base)));
    if (!layout) {
        return;
    }

    // Drawn off-screen and copied at the end, so the bar never flickers.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels and tagged with the ratio, so painting stays in logical coordinates
    // and stays sharp on scaled screens.
    QPixmap canvas(client.size() * ratio);
    canvas.setDevicePixelRatio(ratio);
    QPainter painter(&canvas);
    // Uses the parent's font, so the text matches the dialog around the bar.
    painter.setFont(parentWidget() != nullptr ? parentWidget()->font() : font());

    const QRect area(QPoint(0, 0), client.size());
    const QRect filled = ToQRect(layout->filled);
    const QRect empty = ToQRect(layout->empty);
    painter.fillRect(filled, ToQColor(layout->bar));
    painter.fillRect(empty, ToQColor(layout->background));
    if (!layout->text.empty()) {
        const QString text =
            QString::fromUtf8(layout->text.data(), static_cast<qsizetype>(layout->text.size()));
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // The text is drawn twice over the whole area, each time clipped to one part, so a letter
        // that crosses the bar's edge changes colour mid-glyph.
        painter.setClipRect(filled);
        painter.setPen(ToQColor(layout->textOverFilled));
        painter.drawText(area, flags, text);
        painter.setClipRect(empty);
        painter.setPen(ToQColor(layout->textOverEmpty));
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
        // The bar colour tells the style what the focus frame is drawn over; the rectangle sits
        // one pixel inside the client.
        focus.backgroundColor = ToQColor(layout->bar);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &screen, this);
    }
}
