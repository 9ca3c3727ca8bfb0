#include "ports/serial_devices.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace linnox::ports {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute's text (one page at most), its line end and trailing
// blanks dropped. What a USB device says of itself is the device's choice:
// control characters are escaped so that printing them cannot drive the
// terminal.
std::string ReadAttribute(const fs::path &file)
{
    constexpr std::size_t kMaxAttributeBytes = 4096;
    std::ifstream in(file, std::ios::binary);
    std::string value(kMaxAttributeBytes, '\0');
    in.read(value.data(), static_cast<std::streamsize>(value.size()));
    value.resize(static_cast<std::size_t>(in.gcount()));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return EscapeControls(value);
}

std::string LinkName(const fs::path &link)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// The nearest directory at or above dir that describes a USB device (it
// has idVendor); empty when the device is not on USB.
fs::path UsbDeviceOf(fs::path dir, const fs::path &sysRoot)
{
    for (; !dir.empty() && dir != sysRoot && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor")) return dir;
    }
    return {};
}

// An 8250-style port the kernel knows by number but found no UART for.
bool PhantomUart(const fs::path &classDir)
{
    const std::string type = ReadAttribute(classDir / "type");
    return !type.empty() && type == "0";
}

fs::path Canonical(const fs::path &p)
{
    std::error_code error;
    fs::path resolved = fs::canonical(p, error);
    return error ? fs::path() : resolved;
}

}  // namespace

std::string EscapeControls(const std::string &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            shown += c == '\\' ? "\\\\" : std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string SerialDevice::Label() const
{
    if (product.empty()) return path;
    return serial.empty() ? product : product + " (" + serial + ")";
}

std::vector<SerialDevice> ListSerialDevices(const SystemRoots &roots)
{
    std::vector<SerialDevice> devices;
    std::error_code error;
    for (const fs::directory_entry &entry :
         fs::directory_iterator(roots.sys / "class" / "tty", error)) {
        const fs::path classDir = entry.path();
        const fs::path device = Canonical(classDir / "device");
        if (device.empty() || PhantomUart(classDir)) continue;
        SerialDevice d;
        d.name = classDir.filename().string();
        d.path = (roots.dev / d.name).string();
        d.driver = LinkName(device / "driver");
        // Since Linux 6.2 a UART's tty hangs below a serial-core "port"
        // device; the driver that matters is its parent's.
        if (d.driver == "port") d.driver = LinkName(device.parent_path() / "driver");
        if (const fs::path usb = UsbDeviceOf(device, Canonical(roots.sys)); !usb.empty()) {
            d.usbId = ReadAttribute(usb / "idVendor") + ":" + ReadAttribute(usb / "idProduct");
            d.manufacturer = ReadAttribute(usb / "manufacturer");
            d.product = ReadAttribute(usb / "product");
            d.serial = ReadAttribute(usb / "serial");
        }
        devices.push_back(std::move(d));
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return a.name < b.name; });
    // udev's stable names: symbolic links to ../../ttyXXX.
    for (const fs::directory_entry &link :
         fs::directory_iterator(roots.dev / "serial" / "by-id", error)) {
        const std::string target = LinkName(link.path());
        for (SerialDevice &d : devices) {
            if (d.name == target && d.byId.empty()) d.byId = link.path().string();
        }
    }
    return devices;
}

const SerialDevice *FindDevice(const std::vector<SerialDevice> &devices, const std::string &path)
{
    const fs::path wanted = Canonical(path);
    for (const SerialDevice &d : devices) {
        if (d.path == path || d.byId == path) return &d;
        if (!wanted.empty() && Canonical(d.path) == wanted) return &d;
    }
    return nullptr;
}

}  // namespace linnox::ports
