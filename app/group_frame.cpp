#include "group_frame.h"

#include <QPainter>

GroupFrame::GroupFrame(const QString &title, QWidget *parent) : QWidget(parent), title_(title)
{
    // Mouse clicks fall through to the controls it frames and the dialog.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GroupFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int top = metrics.height() / 2;
    const QRect frame(0, top, width() - 2, height() - top - 2);
    // Etched: a dark line with a light one just below and to the right.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);

    if (!title_.isEmpty()) {
        const int left = metrics.averageCharWidth() + 2;
        const int textWidth = metrics.horizontalAdvance(title_);
        const QRect titleArea(left, 0, textWidth + 4, metrics.height());
        painter.fillRect(titleArea, palette().color(QPalette::Window));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(titleArea, Qt::AlignCenter | Qt::TextSingleLine, title_);
    }
}
