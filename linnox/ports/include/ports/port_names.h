#pragma once

// The port list where COMn is native (Windows): what the system calls the
// device behind each port, shaped as the catalogue's entries are on Linux
// ("COM3 – USB Serial Port", "COM5 (absent)"). Windows names a device in
// two places: SetupAPI's Ports class gives the friendly name Device Manager
// shows ("USB Serial Port (COM3)"), and the serial device map
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) names the kernel device of every port
// a driver has opened for use ("\Device\Serial0"), including ports that no
// Plug and Play driver describes.

#include <string>
#include <vector>

namespace linnox::ports {

// A port the system lists, and what it calls the device behind it.
struct NamedPort {
    int port = 0;      // 1 to kPortCount
    std::string name;  // UTF-8; empty when the system gives no name
};

// The number of a port name "COM3" (any case), 0 when it is none of COM1 to
// COM32.
int PortNumberOfName(const std::string &portName);

// A friendly name without the " (COM3)" that Windows ends it with.
std::string WithoutPortSuffix(const std::string &friendlyName, int port);

// The list's 32 items, item k for port k + 1: "COM3 – USB Serial Port", "COM4"
// for a port listed without a name, "COM5 (absent)" for one not listed. When
// a port is listed twice, its first name counts.
std::vector<std::string> NamedPortTexts(const std::vector<NamedPort> &listed);

// The ports present on this machine: SetupAPI's friendly names first, then
// the serial device map's kernel names for the ports SetupAPI does not know.
// Windows only (port_names_win32.cpp).
std::vector<NamedPort> ListNamedPorts();

}  // namespace linnox::ports
