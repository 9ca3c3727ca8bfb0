#pragma once

// The port map files: lines "COM3=/dev/serial/by-id/usb-...", '#' comments
// and blank lines. The user's file ($XDG_CONFIG_HOME/linnox/ports.conf,
// ~/.config when that is unset) comes before the machine's
// (/etc/linnox/ports.conf), so that a production line can pin its ports
// system-wide and a user can still override one. Header-only like
// device_path.h: Linnox, the port diagnosis, the dialog and linnox-ports all
// read the files the same way without a library export.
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace linnox::serial {

inline constexpr int kMappedPortCount = 32;
// Far more than 32 lines with comments need; a larger file is no port map.
inline constexpr std::size_t kMaxPortMapBytes = 64 * 1024;

// One line of a map file, taken apart.
struct PortMapLine {
    enum class Kind { Blank, Mapping, Malformed } kind = Kind::Blank;
    int port = 0;      // Mapping: 1..32
    std::string path;  // Mapping: an absolute path
    std::string why;   // Malformed: what is wrong
};

inline std::string_view TrimPortMapSpace(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The port number of a key "COM<n>", 0 when it is none of COM1..COM32.
inline int PortMapKey(std::string_view key)
{
    if (key.size() < 4 || key.substr(0, 3) != "COM") return 0;
    int port = 0;
    const auto digits = key.substr(3);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return port >= 1 && port <= kMappedPortCount ? port : 0;
}

inline PortMapLine ParsePortMapLine(std::string_view raw)
{
    PortMapLine line;
    const std::string_view text = TrimPortMapSpace(raw);
    if (text.empty() || text.front() == '#') return line;
    line.kind = PortMapLine::Kind::Malformed;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        line.why = "expected COM<n>=/path/to/device";
        return line;
    }
    line.port = PortMapKey(TrimPortMapSpace(text.substr(0, equals)));
    const std::string_view path = TrimPortMapSpace(text.substr(equals + 1));
    if (line.port == 0) {
        line.why = "the name before '=' must be one of COM1 to COM32";
    } else if (path.empty() || path.front() != '/') {
        line.why = "the device must be an absolute path";
    } else {
        line.kind = PortMapLine::Kind::Mapping;
        line.path = std::string(path);
    }
    return line;
}

// What one file maps; ports it does not name hold an empty path.
struct PortMapFile {
    std::array<std::string, kMappedPortCount + 1> paths;  // index = port number
    std::vector<std::string> complaints;                  // "file:line: why: text"
    std::string unreadable;  // why a map that is there cannot be read; empty: read or absent
};

inline PortMapFile ParsePortMap(std::istream &in, const std::string &fileName)
{
    PortMapFile map;
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        PortMapLine line = ParsePortMapLine(raw);
        if (line.kind == PortMapLine::Kind::Mapping && !map.paths[line.port].empty()) {
            line.kind = PortMapLine::Kind::Malformed;
            line.why = "COM" + std::to_string(line.port) + " is mapped by an earlier line";
        }
        if (line.kind == PortMapLine::Kind::Mapping) {
            map.paths[line.port] = std::move(line.path);
        } else if (line.kind == PortMapLine::Kind::Malformed) {
            map.complaints.push_back(fileName + ":" + std::to_string(number) + ": " + line.why +
                                     "; line ignored: " + std::string(TrimPortMapSpace(raw)));
        }
    }
    return map;
}

// Why a map opened as fd may not be trusted or read; empty when it may.
inline std::string PortMapRefusal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxPortMapBytes) {
        return "it is larger than " + std::to_string(kMaxPortMapBytes) + " bytes";
    }
    return {};
}

// Why a map that may be read is ignored: another user could have chosen its
// devices. Empty when it is the user's own (or root's) and only they write it.
inline std::string PortMapUntrusted(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users can write it";
    return {};
}

// The whole text of a map file, read in bounded pieces; false with a reason.
inline bool ReadPortMapText(int fd, std::string &text, std::string &why)
{
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text.append(piece, static_cast<std::size_t>(n));
        if (text.size() > kMaxPortMapBytes) {
            why = "it is larger than " + std::to_string(kMaxPortMapBytes) + " bytes";
            return false;
        }
    }
}

// A missing file maps nothing; one that is there but cannot be read says why
// in unreadable (and in complaints); one that is not to be trusted is
// reported and maps nothing.
inline PortMapFile ReadPortMap(const std::string &fileName)
{
    PortMapFile map;
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return map;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    std::string why = fd < 0 ? std::string(std::strerror(errno)) : PortMapRefusal(fd);
    std::string text;
    if (why.empty()) {
        if (std::string untrusted = PortMapUntrusted(fd); !untrusted.empty()) {
            ::close(fd);
            map.complaints.push_back(fileName + ": ignored: " + untrusted);
            return map;
        }
        ReadPortMapText(fd, text, why);
    }
    if (fd >= 0) ::close(fd);
    if (!why.empty()) {
        map.unreadable = why;
        map.complaints.push_back(fileName + ": cannot be read: " + why +
                                 "; the ports it may map are refused until it can");
        return map;
    }
    std::istringstream in(text);
    PortMapFile parsed = ParsePortMap(in, fileName);
    return parsed;
}

// Prints each distinct complaint once in the life of the process (of this
// copy of the code: a program and Linnox each keep their own record).
inline void ComplainOnce(const std::vector<std::string> &complaints)
{
    static std::mutex lock;
    static std::set<std::string> *const told = new std::set<std::string>();
    const std::lock_guard<std::mutex> guard(lock);
    for (const std::string &complaint : complaints) {
        if (told->insert(complaint).second) {
            std::fprintf(stderr, "linnox: port map %s\n", complaint.c_str());
        }
    }
}

// The user's map: $XDG_CONFIG_HOME/linnox/ports.conf, where an unset, empty
// or relative XDG_CONFIG_HOME means ~/.config (as the XDG rules say). Empty
// when neither that nor HOME is known.
inline std::string UserPortMapFile()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return std::string(config) + "/linnox/ports.conf";
    }
    if (const char *home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/linnox/ports.conf";
    }
    return {};
}

inline constexpr const char *kSystemPortMapFile = "/etc/linnox/ports.conf";

// The map files in the order they are consulted.
inline std::vector<std::string> PortMapFiles()
{
    std::vector<std::string> files;
    if (std::string user = UserPortMapFile(); !user.empty()) files.push_back(std::move(user));
    files.emplace_back(kSystemPortMapFile);
    return files;
}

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
    if (port >= 1 && port <= kMappedPortCount) {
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
inline PortMapping ResolvePort(int port, const std::vector<std::string> &mapFiles,
                               bool complain = true)
{
    PortMapFile read;
    return ResolvePortIn(port, mapFiles, [&](std::size_t i) -> const PortMapFile & {
        read = ReadPortMap(mapFiles[i]);
        if (complain) ComplainOnce(read.complaints);
        return read;
    });
}

// Every port against map files read once (maps[i] holds mapFiles[i]).
inline PortMapping ResolvePort(int port, const std::vector<std::string> &mapFiles,
                               const std::vector<PortMapFile> &maps)
{
    return ResolvePortIn(port, mapFiles,
                         [&](std::size_t i) -> const PortMapFile & { return maps[i]; });
}

}  // namespace linnox::serial
