// Renders the main dialog with its port list open to a PNG file, to show
// what the list says about each port: port_list_snapshot out.png. The
// catalogue is made up (a motherboard UART, an FTDI adapter mapped as COM3,
// an adapter no port leads to) so the picture is the same on any machine.
// Needs a display (Xvfb): the open list is a window of its own, grabbed
// from the screen.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "fake_engine.h"
#include "korvath_dlg.h"
#include "port_list.h"
#include "support/scratch_dir.h"

namespace {

linnox::ports::SerialDevice Device(const std::string &name, const std::string &byId,
                                   const std::string &usbId, const std::string &product,
                                   const std::string &serial)
{
    linnox::ports::SerialDevice d;
    d.name = name;
    d.path = "/dev/" + name;
    d.byId = byId;
    d.usbId = usbId;
    d.product = product;
    d.serial = serial;
    return d;
}

linnox::ports::PortCatalogue MadeUpMachine()
{
    using linnox::ports::PortMapping;
    linnox::ports::PortCatalogue c;
    const auto ftdi =
        Device("ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0",
               "0403:6001", "FT232R USB UART", "A12345");
    for (int port = 1; port <= 32; ++port) {
        linnox::ports::PortEntry e;
        e.port = port;
        e.mapping = {PortMapping::Source::Default, "/dev/ttyS" + std::to_string(port - 1), {}, {}};
        if (port == 1) {
            e.present = true;
            e.device = Device("ttyS0", "", "", "", "");
        }
        if (port == 3) {
            e.mapping = {
                PortMapping::Source::MapFile, ftdi.byId, "~/.config/linnox/ports.conf", {}};
            e.present = true;
            e.device = ftdi;
        }
        c.ports.push_back(e);
    }
    c.unmapped.push_back(
        Device("ttyUSB1", "", "10c4:ea60", "CP2102N USB to UART Bridge Controller", "0001"));
    return c;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: port_list_snapshot out.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    testsupport::ScratchWorkDir directory;  // the dialog's log.txt goes there

    FakeEngine engine;
    UpgradeResult exitCode = UpgradeResult::OtherFailure;
    UpgradeDialogController controller(engine, exitCode);
    controller.SetFirmwareImage(SomeImage());
    controller.SetComPort(3);
    CKorvathDlg dialog(controller);
    dialog.Ports().SetSource(&MadeUpMachine);
    bool saved = false;
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    QTimer::singleShot(300, &dialog, [&] { ports->showPopup(); });
    QTimer::singleShot(1300, &dialog, [&] {
        // The dialog and the open list together, from the screen.
        QRect area = dialog.frameGeometry().united(ports->view()->window()->frameGeometry());
        area.adjust(-8, -8, 8, 8);
        saved = QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(out);
        ports->hidePopup();
        dialog.close();
    });
    dialog.SetMessageBoxes([](QMessageBox::Icon, const QString &) {},
                           [](const QString &) { return true; });
    dialog.exec();
    std::printf("%s\n", saved ? "saved" : "not saved");
    return saved ? 0 : 1;
}
