#pragma once

// What each port number leads to on this machine: the path the port map
// gives it, whether a device is there, and which serial device it is; and
// the USB adapters that no port leads to yet. Shared by linnox-ports and the
// dialog's port list.

#include <optional>
#include <string>
#include <vector>

#include "ports/port_map.h"
#include "ports/serial_devices.h"

namespace linnox::ports {

struct PortEntry {
    int port = 0;
    PortMapping mapping;
    bool present = false;                // a device with hardware is there
    std::optional<SerialDevice> device;  // the serial device it is, when listed
};

struct PortCatalogue {
    std::vector<PortEntry> ports;        // COM1..COM32 in order
    std::vector<SerialDevice> unmapped;  // USB adapters no port leads to
};

// Malformed map lines are left to whoever opens the ports to report.
PortCatalogue BuildCatalogue(const std::vector<SerialDevice> &devices,
                             const std::vector<std::string> &mapFiles,
                             const SystemRoots &roots = {});

// The lowest port that nothing maps explicitly and whose default device is
// absent (so it is free to stand for an adapter); 0 when there is none.
int LowestFreePort(const PortCatalogue &catalogue);

// "COM3 – FT232R USB UART (A12345)", "COM1 – /dev/ttyS0", or with
// " (absent)" when no device is there.
std::string EntryText(const PortEntry &entry);

// The name to map an adapter by: its by-id name, which stays the same in
// any USB socket, else its node.
inline const std::string &StableName(const SerialDevice &d)
{
    return d.byId.empty() ? d.path : d.byId;
}

}  // namespace linnox::ports
