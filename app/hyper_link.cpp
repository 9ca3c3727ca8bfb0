/*
 * Styles the label as a link once at construction, and hands its address to the replaceable opener
 * on a left click.
 */
#include "hyper_link.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

CHyperLink::CHyperLink(QWidget *parent)
    : QLabel(parent),
      opener_([](const QString &address) { QDesktopServices::openUrl(QUrl(address)); })
{
    ApplyLinkLook();
}

void CHyperLink::ApplyLinkLook()
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);

    // The colour is packed 0x00BBGGRR, red in the low byte: 0x00FF0000 would give pure blue.
    const QColor colour(kLinkColour & 0xFF, (kLinkColour >> 8) & 0xFF, (kLinkColour >> 16) & 0xFF);
    QPalette linkPalette = palette();
    // Every group gets the colour, so the link looks the same in an inactive window or disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        linkPalette.setColor(group, QPalette::WindowText, colour);
    }
    setPalette(linkPalette);
    setAutoFillBackground(false);  // the parent's background shows through
    setCursor(Qt::PointingHandCursor);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label and released outside opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        opener_(address_);
        update();
    }
}
