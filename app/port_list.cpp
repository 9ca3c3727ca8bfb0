#include "port_list.h"

#include <stdlib.h>

#include <QAbstractItemView>
#include <QComboBox>

#include "serial/port_map.h"

namespace {

linnoxports::PortCatalogue MachineCatalogue()
{
    return linnoxports::BuildCatalogue(linnoxports::ListSerialDevices(),
                                       linnox::serial::PortMapFiles());
}

QString FromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::vector<std::string> PortItemTexts(const linnoxports::PortCatalogue &catalogue)
{
    std::vector<std::string> texts;
    for (const linnoxports::PortEntry &entry : catalogue.ports) {
        texts.push_back(linnoxports::EntryText(entry));
    }
    for (const linnoxports::SerialDevice &adapter : catalogue.unmapped) {
        texts.push_back(adapter.Label() + " \u2013 " + adapter.path + ", no port yet");
    }
    return texts;
}

int MapAdapterForRun(const linnoxports::PortCatalogue &catalogue,
                     const linnoxports::SerialDevice &adapter, std::string &message)
{
    const std::string name = linnoxports::StableName(adapter);
    const int port = linnoxports::LowestFreePort(catalogue);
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

PortList::PortList(QComboBox *combo, InformFn inform)
    : QObject(combo), combo_(combo), inform_(std::move(inform)), source_(&MachineCatalogue)
{
    connect(combo_, &QComboBox::activated, this, &PortList::OnActivated);
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < linnox::serial::kMappedPortCount) lastPortIndex_ = index;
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
    const int selected = combo_->currentIndex();
    catalogue_ = source_();
    combo_->clear();
    for (const std::string &text : PortItemTexts(catalogue_)) combo_->addItem(FromStd(text));
    // The closed list is narrow; the open one shows the whole names.
    combo_->view()->setMinimumWidth(combo_->view()->sizeHintForColumn(0) + 8);
    if (selected >= 0 && selected < linnox::serial::kMappedPortCount) {
        combo_->setCurrentIndex(selected);
    }
}

void PortList::OnActivated(int index)
{
    const int adapter = index - static_cast<int>(catalogue_.ports.size());
    if (adapter < 0 || adapter >= static_cast<int>(catalogue_.unmapped.size())) return;
    std::string message;
    const int port = MapAdapterForRun(
        catalogue_, catalogue_.unmapped[static_cast<std::size_t>(adapter)], message);
    combo_->setCurrentIndex(port != 0 ? port - 1 : lastPortIndex_);
    Refill();
    inform_(FromStd(message));
}
