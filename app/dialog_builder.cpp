/*
 * Turns a dialog template into Qt widgets. BuildDialog sets the title and picks a font that lets
 * the dialog fit the primary screen. It fixes the dialog's size in dialog units converted through
 * that font. It then makes each control in template order and records it under its id in
 * DialogControls. The order matters: a label with an '&' becomes the buddy of the next control,
 * and a drop-down list that follows it pulls the label level with its text. The widgets are
 * parented to the dialog; DialogControls keeps plain pointers to them.
 */
#include "dialog_builder.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <string_view>

#include "app_icon.h"
#include "elided_label.h"
#include "group_frame.h"
#include "hyper_link.h"
#include "text_progress_ctrl.h"

namespace {

constexpr int kIconSize = 32;

// Styles that pop a drop-down list up over its box (Fusion among them) show
// every item and ignore the list height; this one drops the list below the
// box, as tall as the template says.
class DroppedListStyle : public QProxyStyle {
   public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
// The right margin, in dialog units, that a widened label stops short of; the main template's
// group boxes also start 7 units in.
constexpr int kMarginUnits = 7;

QLabel *MakeLabel(QLabel *label, const ControlTemplate &control, Qt::Alignment alignment)
{
    label->setText(QString::fromUtf8(control.text));
    // AlignTop keeps the text at the top of a taller area; AlignWithField later replaces this with
    // vertical centring.
    label->setAlignment(alignment | Qt::AlignTop);
    // Plain text: template text is never read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label before a list: its text on the line of the list's text (both are
// centred in the list's height), not a few pixels above it.
void AlignWithField(QLabel &label, const QWidget &field)
{
    label.setGeometry(label.x(), field.y(), label.width(), field.height());
    label.setAlignment((label.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
}

QWidget *MakeControl(QDialog &dialog, const ControlTemplate &control, const DialogUnits &units)
{
    const QRect area = units.Rect(control.x, control.y, control.width, control.height);
    QWidget *widget = nullptr;
    switch (control.kind) {
        case ControlKind::GroupBox:
            widget = new GroupFrame(QString::fromUtf8(control.text), &dialog);
            break;
        case ControlKind::Label:
            widget = MakeLabel(new QLabel(&dialog), control, Qt::AlignLeft);
            break;
        case ControlKind::RightLabel:
            widget = MakeLabel(new QLabel(&dialog), control, Qt::AlignRight);
            break;
        case ControlKind::EllipsisLabel:
            widget = MakeLabel(new ElidedLabel(&dialog), control, Qt::AlignLeft);
            break;
        case ControlKind::HyperLink: {
            auto *link = new CHyperLink(&dialog);
            MakeLabel(link, control, Qt::AlignLeft);
            link->SetLinkAddress(QString::fromUtf8(control.text));
            widget = link;
            break;
        }
        case ControlKind::DropDownList: {
            // The template's height is that of the dropped list; the closed
            // box keeps its natural height.
            auto *combo = new QComboBox(&dialog);
            auto *style = new DroppedListStyle;
            style->setParent(combo);
            combo->setStyle(style);
            // The row height is taken as one font line plus 2 pixels, and never below 1, so the
            // division below is defined.
            const int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
            combo->setMaxVisibleItems(
                std::max(1, (area.height() - combo->sizeHint().height()) / itemHeight));
            combo->setGeometry(area.x(), area.y(), area.width(), combo->sizeHint().height());
            widget = combo;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultButton: {
            auto *button = new QPushButton(QString::fromUtf8(control.text), &dialog);
            button->setDefault(control.kind == ControlKind::DefaultButton);
            widget = button;
            break;
        }
        case ControlKind::TextProgress:
            widget = new CTextProgressCtrl(&dialog);
            break;
        case ControlKind::Icon: {
            auto *icon = new QLabel(&dialog);
            icon->setPixmap(ProgramIcon().pixmap(kIconSize, kIconSize));
            icon->setGeometry(area.x(), area.y(), kIconSize, kIconSize);
            widget = icon;
            break;
        }
    }
    // Lists and icons got their geometry above: a list keeps its natural height and an icon a
    // fixed 32 pixels.
    if (control.kind != ControlKind::DropDownList && control.kind != ControlKind::Icon) {
        widget->setGeometry(area);
    }
    if (control.kind == ControlKind::HyperLink || control.kind == ControlKind::Label) {
        // A face wider than the template's font must not cut a text that
        // fits in the dialog: widen it up to the dialog's margin.
        auto *label = static_cast<QLabel *>(widget);
        // For example, a label 100 pixels wide whose text needs 130 pixels grows to 130, or to the
        // room before the margin if that is smaller, and never below its template width.
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 1;
        const int room = dialog.width() - area.x() - units.X(kMarginUnits);
        label->resize(std::max(area.width(), std::min(needed, room)), area.height());
    }
    // The main template's Check connection button is made hidden and disabled here, yet it still
    // exists and is found by its id.
    widget->setVisible(control.visible);
    widget->setEnabled(control.enabled);
    return widget;
}

}  // namespace

QWidget *DialogControls::Item(int id) const
{
    for (const auto &[itemId, widget] : items_) {
        if (itemId == id) {
            return widget;
        }
    }
    return nullptr;
}

QFont DialogFont(const DialogTemplate &dialogTemplate)
{
    QFont font;
    font.setFamilies({QString::fromUtf8(dialogTemplate.fontFace),
                      QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // pointSize is a whole number; FittingDialogFont later steps it down in halves through
    // pointSizeF.
    font.setPointSize(dialogTemplate.pointSize);
    return font;
}

QFont FittingDialogFont(const DialogTemplate &dialogTemplate, const QSize &available)
{
    // Room for the window manager's frame around the dialog.
    constexpr int kFrameAllowancePx = 16;
    constexpr qreal kSmallestPointSize = 5.0;
    constexpr qreal kPointStep = 0.5;
    QFont font = DialogFont(dialogTemplate);
    if (available.isEmpty()) {
        return font;
    }
    // The height takes twice the allowance, which leaves room for the title bar as well as the
    // lower frame.
    const auto fits = [&](const QFont &candidate) {
        const DialogUnits units = DialogUnits::FromFont(candidate);
        return units.X(dialogTemplate.width) + kFrameAllowancePx <= available.width() &&
               units.Y(dialogTemplate.height) + 2 * kFrameAllowancePx <= available.height();
    };
    // An 8-point font that does not fit tries 7.5, 7 and so on down to 5.0, six steps at most, and
    // stops there whether it fits or not.
    while (!fits(font) && font.pointSizeF() - kPointStep >= kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - kPointStep);
    }
    return font;
}

DialogControls BuildDialog(QDialog &dialog, const DialogTemplate &dialogTemplate)
{
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.title));
    // primaryScreen is null when there is no screen; the empty size then keeps the template's
    // font.
    const QScreen *screen = QGuiApplication::primaryScreen();
    dialog.setFont(
        FittingDialogFont(dialogTemplate, screen != nullptr ? screen->availableSize() : QSize()));
    // The units are read from the dialog's font after setFont, so every position below uses the
    // fitted size.
    DialogControls controls(DialogUnits::FromFont(dialog.font()));
    const DialogUnits &units = controls.Units();
    // setFixedSize also stops the user from resizing, so the template's absolute positions stay
    // valid.
    dialog.setFixedSize(units.X(dialogTemplate.width), units.Y(dialogTemplate.height));
    // A label with a mnemonic hands the focus to the control after it, as a
    // dialog's static text does.
    QLabel *mnemonicLabel = nullptr;
    for (const ControlTemplate &control : dialogTemplate.controls) {
        QWidget *widget = MakeControl(dialog, control, units);
        // The label's buddy is whatever control comes next, of any kind.
        if (mnemonicLabel != nullptr) {
            mnemonicLabel->setBuddy(widget);
            if (qobject_cast<QComboBox *>(widget) != nullptr) {
                AlignWithField(*mnemonicLabel, *widget);
            }
            mnemonicLabel = nullptr;
        }
        const bool label =
            control.kind == ControlKind::Label || control.kind == ControlKind::RightLabel;
        // Only plain and right-aligned labels qualify; an ellipsis label or a link with '&' does
        // not.
        if (label && std::string_view(control.text).find('&') != std::string_view::npos) {
            mnemonicLabel = static_cast<QLabel *>(widget);
        }
        controls.Add(control.id, widget);
    }
    return controls;
}
