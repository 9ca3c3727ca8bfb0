/*
 * Reads and resolves the port map files. Each line is trimmed and split at its first '=' into a
 * COM key and an absolute device path; ParsePortMap gathers one file's mappings and complaints,
 * and ReadPortMap first decides whether a file is absent, refused, untrusted or to be parsed.
 * ResolvePort searches the files in order through ResolvePortIn, either reading each on demand and
 * printing its complaints once, or using maps read beforehand. Nothing is kept between look-ups
 * except the record of complaints already printed.
 */
#include "ports/port_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "ports/unique_fd.h"

namespace linnox::ports {

std::string_view TrimPortMapSpace(std::string_view s)
{
    // Trimming "\r" lets a file with CRLF line ends parse as one with LF ends.
    const auto first = s.find_first_not_of(" \t\r");
    // An all-blank line yields an empty view, so the subtraction below never meets npos.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

int PortMapKey(std::string_view key)
{
    // The prefix is case-sensitive, so "com3" is no key.
    if (key.size() < 4 || key.substr(0, 3) != "COM") return 0;
    int port = 0;
    const auto digits = key.substr(3);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars must consume every character: "COM3x" fails, "COM03" gives 3, and "COM-1" parses
    // as -1 and is then refused by the range check.
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return port >= 1 && port <= kPortCount ? port : 0;
}

PortMapLine ParsePortMapLine(std::string_view raw)
{
    PortMapLine line;
    const std::string_view text = TrimPortMapSpace(raw);
    // '#' marks a comment only as the first non-blank character of a line.
    if (text.empty() || text.front() == '#') return line;
    line.kind = PortMapLine::Kind::Malformed;
    // Splitting at the first '=' lets a device path itself contain '='.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        line.why = "expected COM<n>=/path/to/device";
        return line;
    }
    line.port = PortMapKey(TrimPortMapSpace(text.substr(0, equals)));
    const std::string_view path = TrimPortMapSpace(text.substr(equals + 1));
    // The key is checked before the path, so a line wrong in both reports the key.
    if (line.port == 0) {
        line.why = "the name before '=' must be one of COM1 to COM" + std::to_string(kPortCount);
    } else if (path.empty() || path.front() != '/') {
        line.why = "the device must be an absolute path";
    } else {
        line.kind = PortMapLine::Kind::Mapping;
        line.path = std::string(path);
    }
    return line;
}

PortMapFile ParsePortMap(std::istream &in, const std::string &fileName)
{
    PortMapFile map;
    std::string raw;
    // Blank and comment lines are counted too, so a complaint names the file's own line number.
    for (int number = 1; std::getline(in, raw); ++number) {
        PortMapLine line = ParsePortMapLine(raw);
        // Within one file the first line for a port wins; a later one is reported and ignored.
        // Across files, the order of the search decides.
        if (line.kind == PortMapLine::Kind::Mapping && !map.paths[line.port].empty()) {
            line.kind = PortMapLine::Kind::Malformed;
            line.why = "COM" + std::to_string(line.port) + " is mapped by an earlier line";
        }
        if (line.kind == PortMapLine::Kind::Mapping) {
            map.paths[line.port] = std::move(line.path);
        } else if (line.kind == PortMapLine::Kind::Malformed) {
            // For example "/etc/linnox/ports.conf:4: the device must be an absolute path; line
            // ignored: COM3=ttyUSB0".
            map.complaints.push_back(fileName + ":" + std::to_string(number) + ": " + line.why +
                                     "; line ignored: " + std::string(TrimPortMapSpace(raw)));
        }
    }
    return map;
}

std::string PortMapRefusal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    // The size is taken from fstat before any read; the text read is bounded again in
    // ReadPortMapText.
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxPortMapBytes) {
        return "it is larger than " + std::to_string(kMaxPortMapBytes) + " bytes";
    }
    return {};
}

std::string PortMapUntrusted(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    // Only the effective user and root may own a map that is used.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    // Group or world write permission lets another user choose the devices, so the file is
    // ignored.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users can write it";
    return {};
}

bool ReadPortMapText(int fd, std::string &text, std::string &why)
{
    char piece[4096];
    for (;;) {
        // The size is checked after each append, so a file that grew after fstat is still refused
        // once the text passes the bound.
        const ssize_t n = ::read(fd, piece, sizeof piece);
        // A read interrupted by a signal is simply retried.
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

PortMapFile ReadPortMap(const std::string &fileName)
{
    PortMapFile map;
    struct stat st {};
    // lstat sees a dangling symbolic link as present, so its failing open below refuses the ports
    // rather than treating the map as absent; other lstat errors also fall through to the open.
    if (::lstat(fileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return map;
    // O_NONBLOCK keeps the open of a FIFO with no writer from waiting.
    const UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::string why = fd.valid() ? PortMapRefusal(fd.get()) : std::string(std::strerror(errno));
    std::string text;
    if (why.empty()) {
        if (std::string untrusted = PortMapUntrusted(fd.get()); !untrusted.empty()) {
            // unreadable stays empty, so the search goes on to the next file as if this one were
            // absent.
            map.complaints.push_back(fileName + ": ignored: " + untrusted);
            return map;
        }
        // On failure why is set, which the check below turns into an unreadable map.
        ReadPortMapText(fd.get(), text, why);
    }
    if (!why.empty()) {
        // A non-empty unreadable makes ResolvePortIn stop at this file and refuse the port.
        map.unreadable = why;
        map.complaints.push_back(fileName + ": cannot be read: " + why +
                                 "; the ports it may map are refused until it can");
        return map;
    }
    std::istringstream in(text);
    return ParsePortMap(in, fileName);
}

void ComplainOnce(const std::vector<std::string> &complaints)
{
    static std::mutex lock;
    // Allocated once and never freed, so the set outlives static destruction.
    static std::set<std::string> *const told = new std::set<std::string>();
    const std::lock_guard<std::mutex> guard(lock);
    for (const std::string &complaint : complaints) {
        // insert reports true only the first time a text is seen, so a complaint repeated by later
        // look-ups prints nothing.
        if (told->insert(complaint).second) {
            std::fprintf(stderr, "linnox: port map %s\n", complaint.c_str());
        }
    }
}

std::string UserPortMapFile()
{
    // Only an absolute XDG_CONFIG_HOME is used; an empty or relative one falls back to HOME.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return std::string(config) + "/linnox/ports.conf";
    }
    if (const char *home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/linnox/ports.conf";
    }
    return {};
}

std::vector<std::string> PortMapFiles()
{
    std::vector<std::string> files;
    // The user's file is searched first, so its line for a port wins over the system's.
    if (std::string user = UserPortMapFile(); !user.empty()) files.push_back(std::move(user));
    files.emplace_back(kSystemPortMapFile);
    return files;
}

PortMapping ResolvePort(int port, const std::vector<std::string> &mapFiles, bool complain)
{
    PortMapFile read;
    // read holds only the latest file, and ResolvePortIn is done with one file before it asks for
    // the next.
    return ResolvePortIn(port, mapFiles, [&](std::size_t i) -> const PortMapFile & {
        read = ReadPortMap(mapFiles[i]);
        // Complaints are printed only for the files the search actually reaches.
        if (complain) ComplainOnce(read.complaints);
        return read;
    });
}

PortMapping ResolvePort(int port, const std::vector<std::string> &mapFiles,
                        const std::vector<PortMapFile> &maps)
{
    // maps[i] is not bounds-checked, so maps must hold an entry for every file the search can
    // reach.
    return ResolvePortIn(port, mapFiles,
                         [&](std::size_t i) -> const PortMapFile & { return maps[i]; });
}

std::string DevicePath(int port, bool complain)
{
    // An Unreadable result gives an empty path here.
    return ResolvePort(port, PortMapFiles(), complain).path;
}

}  // namespace linnox::ports
