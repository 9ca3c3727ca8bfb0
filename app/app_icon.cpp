#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A transceiver: a rounded body with an antenna sending waves.
QPixmap DrawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);

    painter.setPen(QPen(QColor(20, 40, 90), 1.2));
    painter.setBrush(QColor(40, 90, 170));
    painter.drawRoundedRect(QRectF(9, 12, 14, 18), 3, 3);
    painter.setBrush(QColor(200, 230, 255));
    painter.drawRect(QRectF(12, 15, 8, 5));
    painter.setPen(QPen(QColor(20, 40, 90), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(19, 12), QPointF(19, 4));
    painter.setPen(QPen(QColor(230, 120, 20), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(15, 0, 8, 8), 16 * 300, 16 * 120);
    painter.drawArc(QRectF(12, -3, 14, 14), 16 * 300, 16 * 120);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addPixmap(DrawIcon(size));
    }
    return icon;
}
