/*
 * Paints the program icon from the shared design tables. The rounded boxes are drawn first and the
 * arrow polygon over them, all in grid units scaled to the pixmap's size. The icon is drawn at 16,
 * 32 and 48 pixels and gathered into one QIcon.
 */
#include "app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include "icon_design.h"

namespace {

QColor ToQColor(icon::Colour c)
{
    return QColor(c.red, c.green, c.blue);
}

QPixmap DrawIcon(int size)
{
    QPixmap pixmap(size, size);
    // Transparent fill, so the pixels outside the boxes and the arrow stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / icon::kGridSize, size / icon::kGridSize);
    painter.setPen(Qt::NoPen);
    for (const icon::Box &b : icon::kBoxes) {
        painter.setBrush(ToQColor(b.fill));
        painter.drawRoundedRect(QRectF(b.x, b.y, b.width, b.height), b.cornerRadius,
                                b.cornerRadius);
    }
    QPolygonF arrow;
    for (const icon::Point &p : icon::kArrow) arrow << QPointF(p.x, p.y);
    painter.setBrush(ToQColor(icon::kArrowColour));
    painter.drawPolygon(arrow);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    // QIcon picks, among these, the pixmap that best matches the size asked for.
    for (const int size : {16, 32, 48}) {
        icon.addPixmap(DrawIcon(size));
    }
    return icon;
}
