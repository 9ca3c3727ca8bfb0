// The device list and port catalogue read from a made-up machine: a sysfs
// tree and a /dev folder in a temporary directory, laid out as the kernel
// and udev lay them out (class/tty links into the device tree, USB
// attributes on the USB device a few levels up, by-id links to ../../ttyX).

#include "ports/serial_devices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "ports/port_catalogue.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using linnox::ports::SerialDevice;

class FakeMachine : public ::testing::Test {
   protected:
    void SetUp() override
    {
        roots_.sys = root_ / "sys";
        roots_.dev = root_ / "dev";
        const fs::path usb = "devices/pci0000:00/0000:00:14.0/usb1";
        Driver("bus/usb-serial/drivers/ftdi_sio");
        Driver("bus/usb/drivers/cdc_acm");
        Driver("bus/platform/drivers/serial8250");
        // An FTDI adapter: the tty sits below the USB interface.
        UsbDevice(usb / "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A12345");
        Tty("ttyUSB0", usb / "1-1/1-1:1.0/ttyUSB0", "bus/usb-serial/drivers/ftdi_sio");
        // A CDC ACM modem without a serial number: the interface is the device.
        UsbDevice(usb / "1-2", "1546", "01a8", "u-blox AG", "u-blox GNSS receiver", "");
        Tty("ttyACM0", usb / "1-2/1-2:1.0", "bus/usb/drivers/cdc_acm");
        // A motherboard UART, and a port the kernel found no UART for.
        Tty("ttyS0", "devices/platform/serial8250/tty/ttyS0", "bus/platform/drivers/serial8250");
        File(roots_.sys / "class/tty/ttyS0/type", "4");
        Tty("ttyS1", "devices/platform/serial8250/tty/ttyS1", "bus/platform/drivers/serial8250");
        File(roots_.sys / "class/tty/ttyS1/type", "0");
        // A virtual terminal: no device behind it.
        fs::create_directories(roots_.sys / "class/tty/tty1");
        File(roots_.dev / "tty1", "");
        fs::create_directories(roots_.dev / "serial/by-id");
        fs::create_symlink("../../ttyUSB0", ById());
    }

    fs::path ById() const
    {
        return roots_.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0";
    }
    static void File(const fs::path &file, const std::string &text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
    void Driver(const fs::path &dir) { fs::create_directories(roots_.sys / dir); }
    void UsbDevice(const fs::path &dir, const std::string &vendor, const std::string &product,
                   const std::string &manufacturer, const std::string &name,
                   const std::string &serial)
    {
        const fs::path d = roots_.sys / dir;
        File(d / "idVendor", vendor);
        File(d / "idProduct", product);
        File(d / "manufacturer", manufacturer);
        File(d / "product", name);
        if (!serial.empty()) File(d / "serial", serial);
    }
    // class/tty/NAME/device -> the device folder, whose driver link names
    // the driver; /dev/NAME as a plain file.
    void Tty(const std::string &name, const fs::path &device, const fs::path &driver)
    {
        fs::create_directories(roots_.sys / device);
        fs::create_directories(roots_.sys / "class/tty" / name);
        fs::create_symlink(roots_.sys / device, roots_.sys / "class/tty" / name / "device");
        fs::create_symlink(roots_.sys / driver, roots_.sys / device / "driver");
        File(roots_.dev / name, "");
    }
    std::string Dev(const std::string &name) const { return (roots_.dev / name).string(); }

    testsupport::ScratchDir scratch_{"linnox-sysfs"};
    const fs::path root_ = scratch_.Path();
    linnox::ports::SystemRoots roots_;
};

TEST_F(FakeMachine, ListsDevicesWithTheirUsbIdentity)
{
    const auto devices = linnox::ports::ListSerialDevices(roots_);
    ASSERT_EQ(devices.size(), 3u);  // no ttyS1 (no UART), no tty1 (no device)
    struct Expected {
        const char *name, *byId, *driver, *usbId, *manufacturer, *product, *serial, *label;
    };
    const std::string byId = ById().string();
    const Expected expected[] = {
        {"ttyACM0", "", "cdc_acm", "1546:01a8", "u-blox AG", "u-blox GNSS receiver", "",
         "u-blox GNSS receiver"},
        {"ttyS0", "", "serial8250", "", "", "", "", nullptr},
        {"ttyUSB0", byId.c_str(), "ftdi_sio", "0403:6001", "FTDI", "FT232R USB UART", "A12345",
         "FT232R USB UART (A12345)"},
    };
    for (std::size_t k = 0; k < devices.size(); ++k) {
        const SerialDevice &d = devices[k];
        const Expected &e = expected[k];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(d.name, e.name);
        EXPECT_EQ(d.path, Dev(e.name));
        EXPECT_EQ(d.byId, e.byId);
        EXPECT_EQ(d.driver, e.driver);
        EXPECT_EQ(d.usbId, e.usbId);
        EXPECT_EQ(d.manufacturer, e.manufacturer);
        EXPECT_EQ(d.product, e.product);
        EXPECT_EQ(d.serial, e.serial);
        EXPECT_EQ(d.Label(), e.label ? std::string(e.label) : d.path);
    }
}

// What a USB device says of itself is its own choice: an escape sequence or
// a line end in its strings is shown escaped, never passed to a terminal.
TEST_F(FakeMachine, DeviceStringsHaveControlCharactersEscaped)
{
    const fs::path d = roots_.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
    File(d / "manufacturer", "Evil\x1b]2;owned\x07 Corp");
    File(d / "product", "FT232R\nCOM9=/dev/ttyS0");
    File(d / "serial", "A1\\2\x7f");
    const auto devices = linnox::ports::ListSerialDevices(roots_);
    ASSERT_EQ(devices.size(), 3u);
    const SerialDevice &ftdi = devices[2];
    EXPECT_EQ(ftdi.manufacturer, "Evil\\x1b]2;owned\\x07 Corp");
    EXPECT_EQ(ftdi.product, "FT232R\\x0aCOM9=/dev/ttyS0");
    EXPECT_EQ(ftdi.serial, "A1\\\\2\\x7f");
}

TEST_F(FakeMachine, NoSysfsMeansNoDevices)
{
    EXPECT_TRUE(linnox::ports::ListSerialDevices({root_ / "nothing", root_ / "nothing"}).empty());
}

// A by-id name in the map leads to its adapter; an adapter nothing leads to
// is offered; a mapped port without a UART is absent.
TEST_F(FakeMachine, CatalogueNamesWhatEachPortIs)
{
    for (int port = 1; port <= 4; ++port) unsetenv(("LINNOX_COM" + std::to_string(port)).c_str());
    const fs::path map = root_ / "ports.conf";
    std::ofstream(map) << "COM1=" << Dev("ttyS0") << "\nCOM2=" << Dev("ttyS1")
                       << "\nCOM3=" << ById().string() << "\nCOM4=" << Dev("ttyUSB7") << "\n";
    const auto devices = linnox::ports::ListSerialDevices(roots_);
    const auto catalogue = linnox::ports::BuildCatalogue(devices, {map.string()}, roots_);
    ASSERT_EQ(catalogue.ports.size(), 32u);
    const std::string dash = " \u2013 ";
    const std::string expected[] = {
        "COM1" + dash + Dev("ttyS0"),
        "COM2" + dash + Dev("ttyS1") + " (absent)",
        "COM3" + dash + "FT232R USB UART (A12345)",
        "COM4" + dash + Dev("ttyUSB7") + " (absent)",
    };
    for (int k = 0; k < 4; ++k) EXPECT_EQ(EntryText(catalogue.ports[k]), expected[k]);
    ASSERT_EQ(catalogue.unmapped.size(), 1u);
    EXPECT_EQ(catalogue.unmapped[0].name, "ttyACM0");
    EXPECT_EQ(linnox::ports::StableName(catalogue.unmapped[0]), Dev("ttyACM0"));
}

// The lowest port with no rule of its own and nothing behind it.
TEST(LowestFreePort, SkipsMappedAndPresentPorts)
{
    using linnox::ports::PortMapping;
    auto entry = [](int port, PortMapping::Source source, bool present) {
        linnox::ports::PortEntry e;
        e.port = port;
        e.mapping.source = source;
        e.present = present;
        return e;
    };
    using S = PortMapping::Source;
    linnox::ports::PortCatalogue c;
    c.ports = {entry(1, S::Default, true), entry(2, S::MapFile, false),
               entry(3, S::Environment, false), entry(4, S::Default, false),
               entry(5, S::Default, false)};
    EXPECT_EQ(linnox::ports::LowestFreePort(c), 4);
    c.ports.resize(3);
    EXPECT_EQ(linnox::ports::LowestFreePort(c), 0);
}

}  // namespace
