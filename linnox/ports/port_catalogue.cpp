/*
 * BuildCatalogue reads each map file once, resolves every port 1 to kPortCount against those
 * copies, and pairs each port with the listed device its path leads to or, failing that, with
 * whether some real node is there. USB devices that no port reached are kept apart as unmapped.
 * LowestFreePort and EntryText work only on the finished catalogue: the first picks a port nothing
 * claims, the second renders one entry as the list shows it.
 */
#include "ports/port_catalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace linnox::ports {

namespace fs = std::filesystem;

namespace {

// A node under /dev that sysfs shows as a tty with a device, yet the device
// list left out: a serial port without a UART behind it.
bool PhantomPort(const fs::path &node, const SystemRoots &roots)
{
    std::error_code error;
    // Resolving links turns a by-id name or alias into the kernel's tty name, under which sysfs
    // files the tty; a path that cannot be resolved is not called a phantom.
    const fs::path real = fs::canonical(node, error);
    if (error) return false;
    // Only called for nodes the device list did not contain, so a tty with a device here is one
    // the listing left out on purpose, and the port counts as absent.
    return fs::exists(roots.sys / "class" / "tty" / real.filename() / "device", error);
}

}  // namespace

PortCatalogue BuildCatalogue(const std::vector<SerialDevice> &devices,
                             const std::vector<std::string> &mapFiles, const SystemRoots &roots)
{
    PortCatalogue catalogue;
    std::vector<bool> reached(devices.size(), false);
    std::vector<PortMapFile> maps;
    // Reading each file once, not per port as the other ResolvePort does, gives all ports one
    // reading of the files.
    for (const std::string &file : mapFiles) maps.push_back(ReadPortMap(file));
    for (int port = 1; port <= kPortCount; ++port) {
        PortEntry entry;
        entry.port = port;
        entry.mapping = ResolvePort(port, mapFiles, maps);
        if (const SerialDevice *d = FindDevice(devices, entry.mapping.path)) {
            entry.device = *d;
            entry.present = true;
            // The pointer difference is the device's index, which marks it as reached by some
            // port.
            reached[static_cast<std::size_t>(d - devices.data())] = true;
        } else {
            struct stat st {};
            // An Unreadable mapping has an empty path, so stat fails and the port is absent.
            entry.present = ::stat(entry.mapping.path.c_str(), &st) == 0 &&
                            !PhantomPort(entry.mapping.path, roots);
        }
        catalogue.ports.push_back(std::move(entry));
    }
    for (std::size_t k = 0; k < devices.size(); ++k) {
        // Only USB adapters are offered as unmapped; a built-in UART that no port names stays out
        // of the list.
        if (!reached[k] && devices[k].OnUsb()) catalogue.unmapped.push_back(devices[k]);
    }
    return catalogue;
}

int LowestFreePort(const PortCatalogue &catalogue)
{
    const auto free =
        std::find_if(catalogue.ports.begin(), catalogue.ports.end(), [](const PortEntry &e) {
            // Free means no variable or map line claims the port and its /dev/ttyS<n-1> is absent;
            // with ttyS0 to ttyS3 present and nothing mapped, the result is 5, and 0 when every
            // port is taken.
            return e.mapping.source == PortMapping::Source::Default && !e.present;
        });
    return free == catalogue.ports.end() ? 0 : free->port;
}

std::string EntryText(const PortEntry &entry)
{
    std::string text = "COM" + std::to_string(entry.port) + " \u2013 ";
    if (entry.mapping.source == PortMapping::Source::Unreadable) {
        // The entry's path is empty here, so the file that blocked the port is named instead.
        return text + "refused: " + entry.mapping.origin + " cannot be read";
    }
    text += entry.device ? entry.device->Label() : entry.mapping.path;
    if (!entry.present) text += " (absent)";
    return text;
}

}  // namespace linnox::ports
