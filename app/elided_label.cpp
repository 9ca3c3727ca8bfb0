#include "elided_label.h"

#include <QPainter>
#include <QStyle>

QString ElidedLabel::ShownText() const
{
    // Uses contentsRect as paintEvent does, so the text reported is exactly the text drawn.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn through the style so alignment and the disabled grey match a plain label.
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
