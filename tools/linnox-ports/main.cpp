// linnox-ports: which serial devices this machine has, where each port
// number leads, a port map line written for the user, and a loopback check
// of a cable.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "loopback.h"
#include "ports/port_catalogue.h"
#include "ports/port_map.h"
#include "ports/port_map_edit.h"
#include "ports/serial_devices.h"

namespace {

using linnox::ports::PortMapping;
using linnox::ports::SerialDevice;

constexpr const char *kUsage =
    "usage: linnox-ports                    list serial devices and where ports lead\n"
    "       linnox-ports --map N DEVICE     map port N to DEVICE in the user's port map\n"
    "       linnox-ports --loopback N       check a looped-back cable on port N\n";

// Exit status 2 marks a bad command line; 1 is used when a requested action fails.
int Usage(const char *complaint)
{
    std::fprintf(stderr, "linnox-ports: %s\n%s", complaint, kUsage);
    return 2;
}

// Builds the key by putting COM in front, so "7" is looked up as "COM7". main takes a result of 0
// as out of range.
int ParsePort(std::string_view text)
{
    return linnox::ports::PortMapKey("COM" + std::string(text));
}

// The process named by a UUCP lock file of the device (/run/lock/LCK..ttyUSB0),
// 0 when there is none.
long LockFileOwner(const std::string &path)
{
    // Only the last path component names the lock, so /dev/ttyUSB0 looks for LCK..ttyUSB0. With no
    // slash, rfind gives npos, npos + 1 wraps to 0, and the whole string is kept.
    const std::string name = path.substr(path.rfind('/') + 1);
    // /run/lock is tried first. A lock file there that does not hold a positive number falls
    // through to /var/lock.
    for (const char *folder : {"/run/lock", "/var/lock"}) {
        // The "e" mode flag is glibc's close-on-exec.
        std::FILE *lock = std::fopen((std::string(folder) + "/LCK.." + name).c_str(), "re");
        if (lock == nullptr) continue;
        long pid = 0;
        const bool read = std::fscanf(lock, "%ld", &pid) == 1;
        std::fclose(lock);
        if (read && pid > 0) return pid;
    }
    return 0;
}

// What can be said of a device without opening it: opening a real UART or
// USB adapter raises DTR and RTS, which may reset what is attached.
std::string State(const std::string &path)
{
    struct stat st {};
    // A missing file, or a path through something that is not a folder, both read as absent rather
    // than as an error.
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR
                   ? "absent"
                   : std::string("cannot be examined: ") + std::strerror(errno);
    }
    if (!S_ISCHR(st.st_mode)) return "not a serial device";
    // Access is checked before the lock file, so a device this user cannot open is reported that
    // way even when it is locked.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        return "present, not open to this user (the dialout group)";
    }
    if (const long owner = LockFileOwner(path); owner != 0) {
        return "present, locked by process " + std::to_string(owner);
    }
    return "present";
}

std::string SourceText(const PortMapping &m)
{
    // Every source other than Default, Unreadable included, is shown as coming from its origin.
    return m.source == PortMapping::Source::Default ? "default" : "from " + m.origin;
}

std::string Escaped(const std::string &text)
{
    return linnox::ports::EscapeControls(text);
}

void PrintDevice(const SerialDevice &d)
{
    std::printf("%s\n", d.path.c_str());
    if (!d.byId.empty()) std::printf("    by-id:        %s\n", d.byId.c_str());
    if (d.OnUsb()) {
        std::printf("    usb:          %s\n", d.usbId.c_str());
        std::printf("    manufacturer: %s\n", d.manufacturer.c_str());
        std::printf("    product:      %s\n", d.product.c_str());
        std::printf("    serial:       %s\n", d.serial.c_str());
    }
    std::printf("    driver:       %s\n", d.driver.empty() ? "(none)" : d.driver.c_str());
}

int List()
{
    const auto devices = linnox::ports::ListSerialDevices();
    const auto files = linnox::ports::PortMapFiles();
    // The one place this program reads the map files aloud: say what is wrong.
    for (const std::string &file : files) {
        // Each map file is read here only to print its complaints; the catalogue below is built
        // from the same file list.
        linnox::ports::ComplainOnce(linnox::ports::ReadPortMap(file).complaints);
    }
    std::printf("Serial devices:\n");
    if (devices.empty()) std::printf("(none)\n");
    for (const SerialDevice &d : devices) PrintDevice(d);

    const auto catalogue = linnox::ports::BuildCatalogue(devices, files);
    std::printf("\nPorts (map files: %s, then %s):\n", files.front().c_str(), files.back().c_str());
    // Only the last Unreadable entry is kept, so a single line at the end names it, however many
    // ports it covers.
    const PortMapping *refusedBy = nullptr;  // the map that cannot be read
    for (const linnox::ports::PortEntry &e : catalogue.ports) {
        // Default ports are worth a line only when a device is behind them.
        if (e.mapping.source == PortMapping::Source::Default && !e.device) continue;
        if (e.mapping.source == PortMapping::Source::Unreadable) {
            refusedBy = &e.mapping;
            continue;
        }
        // Paths and origins come from map files that users edit and go through Escaped before
        // printing. %-2d pads port numbers below 10 so the columns line up.
        std::printf("COM%-2d %s (%s): %s", e.port, Escaped(e.mapping.path).c_str(),
                    Escaped(SourceText(e.mapping)).c_str(), State(e.mapping.path).c_str());
        if (e.device) std::printf(", %s", e.device->Label().c_str());
        std::printf("\n");
    }
    if (refusedBy != nullptr) {
        std::printf("Other ports lead nowhere: %s cannot be read (%s)\n",
                    Escaped(refusedBy->origin).c_str(), refusedBy->why.c_str());
    }
    // StableName gives the name --map would write, which is the same name Map stores for an
    // attached device.
    for (const SerialDevice &d : catalogue.unmapped) {
        std::printf("not mapped: %s (%s); linnox-ports --map N %s makes it port N\n",
                    d.Label().c_str(), d.path.c_str(), linnox::ports::StableName(d).c_str());
    }
    return 0;
}

int Map(int port, std::string device)
{
    // A bare name such as ttyUSB0 becomes /dev/ttyUSB0. main has already refused an empty device,
    // so front() always has a character.
    if (device.front() != '/') device = "/dev/" + device;
    // An adapter's by-id name stays the same in any USB socket.
    const auto devices = linnox::ports::ListSerialDevices();
    // When the device is attached now, its stable name replaces the given path; a path with no
    // attached device is written as given.
    if (const SerialDevice *d = linnox::ports::FindDevice(devices, device)) {
        device = linnox::ports::StableName(*d);
    }
    const std::string file = linnox::ports::UserPortMapFile();
    if (file.empty()) {
        std::fprintf(stderr, "linnox-ports: neither XDG_CONFIG_HOME nor HOME is set\n");
        return 1;
    }
    std::string error;
    if (!linnox::ports::WritePortMapLine(file, port, device, error)) {
        std::fprintf(stderr, "linnox-ports: %s\n", error.c_str());
        return 1;
    }
    std::printf("COM%d=%s written to %s\n", port, device.c_str(), file.c_str());
    // The line is written even for a device that is absent now; only this note follows.
    if (::access(device.c_str(), F_OK) != 0) {
        std::printf("note: %s does not exist now\n", device.c_str());
    }
    return 0;
}

int Loopback(int port)
{
    const PortMapping mapping =
        linnox::ports::ResolvePort(port, linnox::ports::PortMapFiles(), false);
    std::printf("COM%d is %s (%s); sending a pattern at each rate\n", port, mapping.path.c_str(),
                SourceText(mapping).c_str());
    // main has already refused port 0, and the port is at most 32, so it fits in the 8-bit port
    // number.
    const auto result = linnoxports::RunLoopback(static_cast<std::uint8_t>(port));
    std::fputs(linnoxports::FormatLoopback(result).c_str(), stdout);
    // Exit 1 when any rate failed; the control lines do not affect the status.
    return result.Passed() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    // With no arguments the program lists devices and ports.
    if (argc == 1) return List();
    // Any arguments after -h or --help are ignored.
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (first == "--map") {
        if (argc != 4) return Usage("--map takes a port number and a device");
        const int port = ParsePort(argv[2]);
        // Port 0 means ParsePort found no valid key; an empty device argument also ends here, with
        // the same message.
        if (port == 0 || argv[3][0] == '\0') return Usage("the port number must be 1 to 32");
        return Map(port, argv[3]);
    }
    if (first == "--loopback") {
        if (argc != 3) return Usage("--loopback takes a port number");
        const int port = ParsePort(argv[2]);
        if (port == 0) return Usage("the port number must be 1 to 32");
        return Loopback(port);
    }
    // Any other first argument is refused, including a port number given without --map or
    // --loopback.
    return Usage(("unknown option " + std::string(first)).c_str());
}
