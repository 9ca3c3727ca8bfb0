/*
 * Keeps the port combo box in step with the machine's serial adapters. A CatalogueSource (the
 * machine's catalogue unless SetSource replaces it) yields a PortCatalogue. Fill turns it into
 * items, mapped ports first and unmapped adapters after them, so an item index below ports.size()
 * is a port and the rest are adapters. The list is rebuilt when /dev or /dev/serial/by-id changes
 * and just before the list opens, but not while the box is disabled or its list is shown. Picking
 * an unmapped adapter maps it to the lowest free port for this run through a LINNOX_COMn
 * environment variable and tells the operator through inform_.
 */
#include "port_list.h"

#include <stdlib.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "ports/port_map.h"

namespace {

linnox::ports::PortCatalogue MachineCatalogue()
{
    return linnox::ports::BuildCatalogue(linnox::ports::ListSerialDevices(),
                                         linnox::ports::PortMapFiles());
}

QString FromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Where serial device nodes appear and vanish.
const char *const kDeviceFolders[] = {"/dev", "/dev/serial/by-id"};

// The keys that open a drop-down list.
bool OpensList(const QKeyEvent &key)
{
    const bool alt = (key.modifiers() & Qt::AltModifier) != 0;
    return key.key() == Qt::Key_F4 || key.key() == Qt::Key_Space ||
           (alt && (key.key() == Qt::Key_Down || key.key() == Qt::Key_Up));
}

}  // namespace

std::vector<std::string> PortItemTexts(const linnox::ports::PortCatalogue &catalogue)
{
    std::vector<std::string> texts;
    for (const linnox::ports::PortEntry &entry : catalogue.ports) {
        texts.push_back(linnox::ports::EntryText(entry));
    }
    for (const linnox::ports::SerialDevice &adapter : catalogue.unmapped) {
        // Adapter items follow the port items in the order of catalogue.unmapped; OnActivated
        // relies on this order to find the adapter from an item index.
        texts.push_back(adapter.Label() + " \u2013 " + adapter.path + ", no port yet");
    }
    return texts;
}

int MapAdapterForRun(const linnox::ports::PortCatalogue &catalogue,
                     const linnox::ports::SerialDevice &adapter, std::string &message)
{
    const std::string name = linnox::ports::StableName(adapter);
    const int port = linnox::ports::LowestFreePort(catalogue);
    // LowestFreePort returns 0 when no port number is free; the message then tells how to map the
    // adapter by hand.
    if (port == 0) {
        message = "Every port number is in use, so " + adapter.Label() +
                  " cannot be given one for this run. Map it in place of another port with\n"
                  "linnox-ports --map N " +
                  name;
        return 0;
    }
    const std::string number = std::to_string(port);
    ::setenv(("LINNOX_COM" + number).c_str(), name.c_str(), 1);
    message = adapter.Label() + " is COM" + number + " for this run. To keep it as COM" + number +
              ", run\nlinnox-ports --map " + number + " " + name;
    return port;
}

// The combo is the QObject parent, so Qt deletes the PortList together with the combo.
PortList::PortList(QComboBox *combo, InformFn inform)
    : QObject(combo), combo_(combo), inform_(std::move(inform)), source_(&MachineCatalogue)
{
    connect(combo_, &QComboBox::activated, this, &PortList::OnActivated);
    // The tooltip shows the full current text, because the closed box elides it.
    connect(combo_, &QComboBox::currentTextChanged, combo_, &QWidget::setToolTip);
    // The wheel gives no focus; without the focus it does nothing (below).
    combo_->setFocusPolicy(Qt::StrongFocus);
    combo_->installEventFilter(this);
    combo_->view()->setTextElideMode(Qt::ElideNone);
    devices_ = new QFileSystemWatcher(this);
    // A folder missing now, such as by-id before any USB adapter is plugged in, is added again in
    // RefillIfChanged.
    for (const char *folder : kDeviceFolders) devices_->addPath(QString::fromUtf8(folder));
    connect(devices_, &QFileSystemWatcher::directoryChanged, this, &PortList::RefillIfChanged);
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Only indices below kPortCount are recorded, so adapter items never become the fallback
        // selection used in OnActivated.
        if (index >= 0 && index < linnox::ports::kPortCount) lastPortIndex_ = index;
    });
    Refill();
}

void PortList::SetSource(CatalogueSource source)
{
    source_ = std::move(source);
    Refill();
}

void PortList::Refill()
{
    Fill(source_());
}

void PortList::RefillIfChanged()
{
    // Returns early so the items do not change while the operator has the list open or while the
    // box is disabled.
    if (!combo_->isEnabled() || combo_->view()->isVisible()) return;
    linnox::ports::PortCatalogue catalogue = source_();
    // Compared by item texts: a catalogue change that leaves every text the same neither rebuilds
    // the box nor moves the selection.
    if (PortItemTexts(catalogue) != PortItemTexts(catalogue_)) Fill(std::move(catalogue));
    // by-id appears with the first USB adapter plugged in.
    for (const char *folder : kDeviceFolders) devices_->addPath(QString::fromUtf8(folder));
}

void PortList::Fill(linnox::ports::PortCatalogue catalogue)
{
    // The index is kept, not the text. After a refill the same position is selected again; an
    // adapter item (index at or above kPortCount) is not restored, and the first item added after
    // clear stays selected.
    const int selected = combo_->currentIndex();
    catalogue_ = std::move(catalogue);
    combo_->clear();
    for (const std::string &text : PortItemTexts(catalogue_)) combo_->addItem(FromStd(text));
    // The closed list is narrow; the open one is as wide as its widest
    // name, the scroll bar and the frame beside it.
    QAbstractItemView *view = combo_->view();
    view->setMinimumWidth(view->sizeHintForColumn(0) +
                          view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth() +
                          8);
    if (selected >= 0 && selected < linnox::ports::kPortCount) {
        combo_->setCurrentIndex(selected);
    }
}

bool PortList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != combo_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Wheel:
            // Returning true swallows the wheel event, so scrolling past an unfocused box leaves
            // it unchanged; once focused, the combo handles the wheel itself.
            return !combo_->hasFocus();
        case QEvent::MouseButtonPress:
            // The filter runs before the combo's own press handling, so the list is rebuilt before
            // it opens.
            RefillIfChanged();
            break;
        case QEvent::KeyPress:
            if (OpensList(*static_cast<QKeyEvent *>(event))) RefillIfChanged();
            break;
        case QEvent::Paint:
            // The closed box is drawn here in place of QComboBox's own painting, with the current
            // text elided at its right end to fit the edit field; returning true stops the default
            // paint.
            PaintClosed();
            return true;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void PortList::PaintClosed()
{
    QStylePainter painter(combo_);
    QStyleOptionComboBox option;
    option.initFrom(combo_);
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    if (combo_->view()->isVisible()) option.state |= QStyle::State_On;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = combo_->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, combo_);
    option.currentText =
        combo_->fontMetrics().elidedText(combo_->currentText(), Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortList::OnActivated(int index)
{
    // Item indices past the mapped ports address catalogue_.unmapped: with 8 ports, item 9 is
    // unmapped[1]. A port item gives a negative value and returns at once.
    const int adapter = index - static_cast<int>(catalogue_.ports.size());
    if (adapter < 0 || adapter >= static_cast<int>(catalogue_.unmapped.size())) return;
    std::string message;
    const int port = MapAdapterForRun(
        catalogue_, catalogue_.unmapped[static_cast<std::size_t>(adapter)], message);
    // Port n is item n - 1 because port numbers start at 1. When mapping fails, the last chosen
    // port is selected again. The index is set before Refill, which keeps it while it rebuilds the
    // items.
    combo_->setCurrentIndex(port != 0 ? port - 1 : lastPortIndex_);
    Refill();
    // The message is shown after the refill, both when the mapping succeeded and when it failed.
    inform_(FromStd(message));
}
