#pragma once

// Fills the dialog's port list with what each port is ("COM3 – FT232R USB
// UART (A12345)", "COM1 – /dev/ttyS0 (absent)"), item k still standing for
// port k + 1, and adds the USB adapters no port leads to after COM32.
// Choosing such an adapter maps it to the lowest free port for this run
// (through LINNOX_COM<n>, which Linnox and the port diagnosis both read),
// selects that port and tells the operator how to keep the mapping.
//
// The list follows the machine: it is read again whenever it opens and when
// a device node comes or goes while the window is idle. Whole names show in
// the open list; the closed one ends a long name in "..." and carries it as
// its tooltip. The mouse wheel changes the port only when the list has the
// focus, so that a wheel pass over it never picks another device.

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ports/port_catalogue.h"

class QComboBox;
class QFileSystemWatcher;

// The texts of the items: the 32 ports, then one per unmapped adapter.
std::vector<std::string> PortItemTexts(const linnox::ports::PortCatalogue &catalogue);

// Maps adapter to the lowest free port of catalogue for this process;
// returns that port and the message for the operator, or 0 and why not.
int MapAdapterForRun(const linnox::ports::PortCatalogue &catalogue,
                     const linnox::ports::SerialDevice &adapter, std::string &message);

class PortList : public QObject {
   public:
    using CatalogueSource = std::function<linnox::ports::PortCatalogue()>;
    using InformFn = std::function<void(const QString &text)>;

    // Fills combo from the machine's devices and port map files.
    PortList(QComboBox *combo, InformFn inform);

    // Replaces where the catalogue comes from (tests) and fills again.
    void SetSource(CatalogueSource source);
    // Reads the catalogue again and refills, keeping the selected port.
    void Refill();
    // Refills when what the machine has changed, unless the list is in use
    // (open) or disabled (a check or run is under way).
    void RefillIfChanged();

   protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

   private:
    void OnActivated(int index);
    void Fill(linnox::ports::PortCatalogue catalogue);
    // The closed list's face, its text ended in "..." when it does not fit.
    void PaintClosed();

    QComboBox *combo_;
    InformFn inform_;
    CatalogueSource source_;
    linnox::ports::PortCatalogue catalogue_;
    int lastPortIndex_ = 0;                  // the last port item selected, to go back to
    QFileSystemWatcher *devices_ = nullptr;  // device nodes coming and going
};
