// The dialog's port list filled from a port catalogue: what each item says,
// that item k stays port k + 1 (so -p N and the controller are unchanged),
// and choosing a USB adapter that no port leads to.

#include "port_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "fake_engine.h"
#include "korvath_dlg.h"
#include "qt_test_app.h"
#include "support/scratch_dir.h"

namespace {

using linnox::ports::SerialDevice;

SerialDevice Adapter(const std::string &name, const std::string &byId, const std::string &product,
                     const std::string &serial)
{
    SerialDevice d;
    d.name = name;
    d.path = "/dev/" + name;
    d.byId = byId;
    d.driver = "ftdi_sio";
    d.usbId = "0403:6001";
    d.manufacturer = "FTDI";
    d.product = product;
    d.serial = serial;
    return d;
}

class PortListTest : public ::testing::Test {
   protected:
    PortListTest()
    {
        TestApp();
        ClearEnvironment();
        // COM1 and COM2 mapped by the user's file: nothing may take them.
        mapFile_ = (directory.Path() / "ports.conf").string();
        std::ofstream(mapFile_) << "COM1=" << kFtdi.byId << "\nCOM2=/nonexistent/ttyUSB9\n";
        controller.SetFirmwareImage(SomeImage());
    }
    ~PortListTest() override { ClearEnvironment(); }
    static void ClearEnvironment()
    {
        for (int port = 1; port <= 32; ++port) {
            unsetenv(("LINNOX_COM" + std::to_string(port)).c_str());
        }
    }
    linnox::ports::PortCatalogue Catalogue() const
    {
        return linnox::ports::BuildCatalogue({kFtdi, kSpare}, {mapFile_});
    }
    static QString Text(const std::string &s) { return QString::fromStdString(s); }

    const SerialDevice kFtdi =
        Adapter("ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0",
                "FT232R USB UART", "A12345");
    const SerialDevice kSpare =
        Adapter("ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B777-if00-port0",
                "FT232R USB UART", "B777");
    testsupport::ScratchWorkDir directory;
    std::string mapFile_;
    FakeEngine engine;
    UpgradeResult exitCode = UpgradeResult::OtherFailure;
    UpgradeDialogController controller{engine, exitCode};
};

TEST_F(PortListTest, ItemsSayWhatEachPortIs)
{
    ASSERT_EQ(controller.SetComPort(2), 1);
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    dialog.Ports().SetSource([this] { return Catalogue(); });
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    ASSERT_EQ(ports->count(), 33);
    EXPECT_EQ(ports->itemText(0), QString::fromUtf8("COM1 \u2013 FT232R USB UART (A12345)"));
    EXPECT_EQ(ports->itemText(1), QString::fromUtf8("COM2 \u2013 /nonexistent/ttyUSB9 (absent)"));
    EXPECT_TRUE(ports->itemText(31).startsWith(QString::fromUtf8("COM32 \u2013 /dev/ttyS31")));
    EXPECT_EQ(ports->itemText(32),
              QString::fromUtf8("FT232R USB UART (B777) \u2013 /dev/ttyUSB1, no port yet"));
    // Filling again keeps -p 2's choice.
    EXPECT_EQ(ports->currentIndex(), 1);
}

// Choosing the unmapped adapter gives it the lowest free port for this
// process (the variable Linnox reads), selects that port, names the adapter
// in its item and says how to keep the mapping.
TEST_F(PortListTest, ChoosingAnAdapterMapsItForThisRun)
{
    const int expectedPort = linnox::ports::LowestFreePort(Catalogue());
    ASSERT_GT(expectedPort, 2) << "COM1 and COM2 are mapped";
    CKorvathDlg dialog(controller);
    std::vector<QString> told;
    dialog.SetMessageBoxes([&](QMessageBox::Icon, const QString &text) { told.push_back(text); },
                           [](const QString &) { return true; });
    dialog.InitDialog();
    dialog.Ports().SetSource([this] { return Catalogue(); });
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    ports->setCurrentIndex(32);
    emit ports->activated(32);

    const std::string n = std::to_string(expectedPort);
    const char *mapped = std::getenv(("LINNOX_COM" + n).c_str());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::string(mapped), kSpare.byId);
    EXPECT_EQ(ports->currentIndex(), expectedPort - 1);
    EXPECT_EQ(ports->count(), 32);  // the adapter is no longer unmapped
    EXPECT_EQ(ports->itemText(expectedPort - 1),
              Text("COM" + n + " \u2013 FT232R USB UART (B777)"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              Text("FT232R USB UART (B777) is COM" + n + " for this run. To keep it as COM" + n +
                   ", run\nlinnox-ports --map " + n + " " + kSpare.byId));
}

// A device plugged in after the start shows up when the list is opened (by
// mouse or key) and one taken away loses its name, but not while a check or
// run is under way (the list is disabled then).
TEST_F(PortListTest, ListIsReadAgainWhenItOpens)
{
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    bool plugged = false;
    dialog.Ports().SetSource([&] {
        return linnox::ports::BuildCatalogue(
            plugged ? std::vector<SerialDevice>{kFtdi, kSpare} : std::vector<SerialDevice>{kFtdi},
            {mapFile_});
    });
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    ASSERT_EQ(ports->count(), 32);
    struct Opening {
        const char *name;
        std::function<void()> open;
    };
    const Opening openings[] = {
        {"F4",
         [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
             QApplication::sendEvent(ports, &key);
         }},
        {"mouse",
         [&] {
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(ports, &press);
         }},
    };
    for (const Opening &o : openings) {
        SCOPED_TRACE(o.name);
        plugged = !plugged;
        ports->setEnabled(false);
        o.open();
        EXPECT_EQ(ports->count(), plugged ? 32 : 33);  // busy: left as it was
        ports->setEnabled(true);
        o.open();
        ports->hidePopup();
        EXPECT_EQ(ports->count(), plugged ? 33 : 32);
    }
}

// The open list is as wide as its widest name plus its scroll bar, the
// closed one carries the whole name as its tooltip, and a wheel turned over
// the list without the focus changes no port.
TEST_F(PortListTest, WholeNamesAndNoPortChangeByAPassingWheel)
{
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    dialog.Ports().SetSource([this] { return Catalogue(); });
    dialog.show();
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    int widest = 0;
    for (int i = 0; i < ports->count(); ++i) {
        widest =
            std::max(widest, ports->view()->fontMetrics().horizontalAdvance(ports->itemText(i)));
    }
    EXPECT_GE(ports->view()->minimumWidth(),
              widest + ports->view()->verticalScrollBar()->sizeHint().width());
    EXPECT_EQ(ports->view()->textElideMode(), Qt::ElideNone);
    ports->setCurrentIndex(0);
    EXPECT_EQ(ports->toolTip(), ports->itemText(0));
    EXPECT_FALSE(ports->grab().isNull());  // the elided face paints

    ASSERT_FALSE(ports->hasFocus());
    for (const int delta : {-120, 120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), ports->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ports, &wheel);
    }
    EXPECT_EQ(ports->currentIndex(), 0);
    EXPECT_NE(ports->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
    dialog.hide();
}

// With every port taken the adapter gets none and the selection stays.
TEST(MapAdapterForRun, NoFreePortLeavesEverythingAlone)
{
    linnox::ports::PortCatalogue full;
    for (int port = 1; port <= 32; ++port) {
        linnox::ports::PortEntry e;
        e.port = port;
        e.present = true;
        full.ports.push_back(e);
    }
    const SerialDevice adapter = Adapter("ttyUSB3", "", "USB Serial", "");
    std::string message;
    EXPECT_EQ(MapAdapterForRun(full, adapter, message), 0);
    EXPECT_NE(message.find("linnox-ports --map N /dev/ttyUSB3"), std::string::npos) << message;
}

}  // namespace
