#pragma once

// The port map files: lines "COM3=/dev/serial/by-id/usb-...", '#' comments
// and blank lines. The user's file ($XDG_CONFIG_HOME/linnox/ports.conf,
// ~/.config when that is unset) comes before the machine's
// (/etc/linnox/ports.conf), so that a production line can pin its ports
// system-wide and a user can still override one. Linnox, the port
// diagnosis, the dialog and linnox-ports all read the files through this.
//
// The files are read at every look-up, so that a line written by
// `linnox-ports --map` counts from the next opening on. A malformed line is
// never fatal: it is skipped and reported once per process on standard error.
//
// A map is read only when it is a regular file of bounded size, opened
// without blocking (a FIFO or /dev/zero planted there cannot hang or swell
// the process). A map that is there but cannot be read stops the search: the
// ports it may have mapped are refused rather than sent to /dev/ttyS<n-1>,
// which on another machine is a built-in UART. A map that another user owns
// or can write is ignored, as if it were not there.

#include <array>
#include <cstddef>
#include <cstdlib>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "ports/port_limits.h"

namespace linnox::ports {

// Far more than 32 lines with comments need; a larger file is no port map.
inline constexpr std::size_t kMaxPortMapBytes = 64 * 1024;

// One line of a map file, taken apart.
struct PortMapLine {
    enum class Kind { Blank, Mapping, Malformed } kind = Kind::Blank;
    int port = 0;      // Mapping: 1..32
    std::string path;  // Mapping: an absolute path
    std::string why;   // Malformed: what is wrong
};

std::string_view TrimPortMapSpace(std::string_view s);

// The port number of a key "COM<n>", 0 when it is none of COM1..COM32.
int PortMapKey(std::string_view key);

PortMapLine ParsePortMapLine(std::string_view raw);

// What one file maps; ports it does not name hold an empty path.
struct PortMapFile {
    std::array<std::string, kPortCount + 1> paths;  // index = port number
    std::vector<std::string> complaints;            // "file:line: why: text"
    std::string unreadable;  // why a map that is there cannot be read; empty: read or absent
};

PortMapFile ParsePortMap(std::istream &in, const std::string &fileName);

// Why a map opened as fd may not be trusted or read; empty when it may.
std::string PortMapRefusal(int fd);

// Why a map that may be read is ignored: another user could have chosen its
// devices. Empty when it is the user's own (or root's) and only they write it.
std::string PortMapUntrusted(int fd);

// The whole text of a map file, read in bounded pieces; false with a reason.
bool ReadPortMapText(int fd, std::string &text, std::string &why);

// A missing file maps nothing; one that is there but cannot be read says why
// in unreadable (and in complaints); one that is not to be trusted is
// reported and maps nothing.
PortMapFile ReadPortMap(const std::string &fileName);

// Prints each distinct complaint once in the life of the process (of this
// copy of the library: a program and Linnox each keep their own record).
void ComplainOnce(const std::vector<std::string> &complaints);

// The user's map: $XDG_CONFIG_HOME/linnox/ports.conf, where an unset, empty
// or relative XDG_CONFIG_HOME means ~/.config (as the XDG rules say). Empty
// when neither that nor HOME is known.
std::string UserPortMapFile();

inline constexpr const char *kSystemPortMapFile = "/etc/linnox/ports.conf";

// The map files in the order they are consulted.
std::vector<std::string> PortMapFiles();

// Where port n leads and which rule said so.
struct PortMapping {
    // Unreadable: a map file that may name the port cannot be read; the port
    // leads nowhere (empty path) and origin names that file.
    enum class Source { Environment, MapFile, Default, Unreadable } source = Source::Default;
    std::string path;
    std::string origin;  // "LINNOX_COM3", the map file's name, or empty
    std::string why;     // Unreadable: why the file cannot be read
};

// Port n (1..32): $LINNOX_COM<n> when set and not empty, else the first map
// file that names COM<n>, else /dev/ttyS<n-1>. mapAt(i) gives the contents of
// mapFiles[i]; it is asked only as far as the search goes.
template <typename MapAt>
PortMapping ResolvePortIn(int port, const std::vector<std::string> &mapFiles, MapAt mapAt)
{
    const std::string variable = "LINNOX_COM" + std::to_string(port);
    if (const char *mapped = std::getenv(variable.c_str()); mapped && *mapped) {
        return {PortMapping::Source::Environment, mapped, variable, {}};
    }
    if (port >= 1 && port <= kPortCount) {
        for (std::size_t i = 0; i < mapFiles.size(); ++i) {
            const PortMapFile &map = mapAt(i);
            if (!map.unreadable.empty()) {
                return {PortMapping::Source::Unreadable, {}, mapFiles[i], map.unreadable};
            }
            if (!map.paths[port].empty()) {
                return {PortMapping::Source::MapFile, map.paths[port], mapFiles[i], {}};
            }
        }
    }
    return {PortMapping::Source::Default, "/dev/ttyS" + std::to_string(port - 1), {}, {}};
}

// One port, reading the map files as far as needed. Malformed lines of the
// files read on the way are reported once when complain is set.
PortMapping ResolvePort(int port, const std::vector<std::string> &mapFiles, bool complain = true);

// Every port against map files read once (maps[i] holds mapFiles[i]).
PortMapping ResolvePort(int port, const std::vector<std::string> &mapFiles,
                        const std::vector<PortMapFile> &maps);

// The device port n stands for: $LINNOX_COM<n> when set and not empty, else
// the line COM<n> of the user's port map, else that of
// /etc/linnox/ports.conf, else /dev/ttyS<n-1>.
std::string DevicePath(int port, bool complain = true);

}  // namespace linnox::ports
