#pragma once

// Writes the line for one port into a port map file, keeping every other
// line (comments included) as it was.

#include <string>

namespace linnoxports {

// Replaces each line that maps COM<port> with "COM<port>=device", or appends
// one; creates the file and its folder when missing. The file is replaced in
// one rename, so a reader never sees half of it. False with a reason in
// error when the file cannot be written.
bool WritePortMapLine(const std::string &file, int port, const std::string &device,
                      std::string &error);

}  // namespace linnoxports
