#pragma once

// Writes the line for one port into a port map file, keeping every other
// line (comments included) as it was.

#include <string>

namespace linnox::ports {

// Why device cannot stand in a port map line (not absolute, a control
// character, a blank or '#'); empty when it can.
std::string DeviceRefusal(const std::string &device);

// Replaces each line that maps COM<port> with "COM<port>=device", or appends
// one; creates the file and its folder when missing. The file is replaced in
// one rename of a private file written beside it, with the old file's mode,
// under a lock on its folder (two runs at once keep each other's lines); a
// symbolic link at its place is written through to the map it leads to.
// False with a reason in error, and nothing written, when device is refused
// or a map is there that cannot be read whole or that another user owns or
// can write.
bool WritePortMapLine(const std::string &file, int port, const std::string &device,
                      std::string &error);

}  // namespace linnox::ports
