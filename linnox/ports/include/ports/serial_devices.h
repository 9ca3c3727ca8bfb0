#pragma once

// The serial devices present on this machine, as sysfs describes them: each
// tty with a device behind it, its driver, and for USB adapters the USB
// identity (vendor:product, manufacturer, product, serial number) plus the
// stable name udev gives it under /dev/serial/by-id. The roots of sysfs and
// /dev are parameters so that a test can describe a machine in a directory.

#include <filesystem>
#include <string>
#include <vector>

namespace linnox::ports {

struct SerialDevice {
    std::string name;          // "ttyUSB0"
    std::string path;          // "/dev/ttyUSB0" (under the /dev root given)
    std::string byId;          // "/dev/serial/by-id/usb-FTDI_..." or empty
    std::string driver;        // "ftdi_sio", "cdc_acm", "serial8250", ...
    std::string usbId;         // "0403:6001", empty when not on USB
    std::string manufacturer;  // from the USB device, may be empty
    std::string product;
    std::string serial;

    bool OnUsb() const { return !usbId.empty(); }
    // "FT232R USB UART (A12345)", else the product, else the path.
    std::string Label() const;
};

struct SystemRoots {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
};

// Every tty that has a device behind it, sorted by name; 8250 ports that
// the kernel found no UART for (type 0) are left out, as are consoles and
// virtual terminals.
std::vector<SerialDevice> ListSerialDevices(const SystemRoots &roots = {});

// text with control characters (and the backslash) written as \xNN and \\.
std::string EscapeControls(const std::string &text);

// The device whose node is path (following symbolic links, so a by-id name
// finds its adapter); null when none of devices is it.
const SerialDevice *FindDevice(const std::vector<SerialDevice> &devices, const std::string &path);

}  // namespace linnox::ports
