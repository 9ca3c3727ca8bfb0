#include "ports/port_map_edit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "ports/port_map.h"
#include "ports/unique_fd.h"

namespace linnox::ports {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewMapMode = 0644;

std::string Reason(int error)
{
    return std::strerror(error);
}

// The file to rewrite: the map itself, or the file a symbolic link at its
// place leads to (so that a map kept elsewhere stays where it is).
bool RealMapFile(const std::string &file, std::string &real, std::string &error)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        real = file;
        return true;
    }
    char *resolved = ::realpath(file.c_str(), nullptr);
    if (resolved == nullptr) {
        error = file + " is a symbolic link that leads nowhere (" + Reason(errno) +
                "); remove it or make it lead to the map";
        return false;
    }
    real = resolved;
    std::free(resolved);
    return true;
}

// The lines of the present map and its mode; a missing map has none and
// gets kNewMapMode. False when a map is there that cannot be read whole or
// is not the user's alone.
bool ReadWhole(const std::string &file, std::vector<std::string> &lines, mode_t &mode,
               std::string &error)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            mode = kNewMapMode;
            return true;
        }
        error = "cannot read " + file + ": " + Reason(errno) + "; nothing written";
        return false;
    }
    std::string why = PortMapRefusal(fd.get());
    if (why.empty()) why = PortMapUntrusted(fd.get());
    std::string text;
    if (why.empty()) ReadPortMapText(fd.get(), text, why);
    if (!why.empty()) {
        error = "cannot rewrite " + file + ": " + why + "; nothing written";
        return false;
    }
    struct stat st {};
    ::fstat(fd.get(), &st);
    mode = st.st_mode & 07777;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) lines.push_back(raw);
    return true;
}

bool WriteAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes text into a new private file beside file and renames it over file:
// a reader sees the old map or the new one, never a part, and nothing
// planted in the folder is written through.
bool ReplaceFile(const std::string &file, const std::string &text, mode_t mode, std::string &error)
{
    std::string temporary = file + ".XXXXXX";
    const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        error = "cannot create a file beside " + file + ": " + Reason(errno);
        return false;
    }
    const bool written =
        WriteAll(fd.get(), text) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    const int why = errno;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = "cannot write " + file + ": " + Reason(written ? errno : why);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts once the folder is on the disk.
    const UniqueFd folder(
        ::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) (void)::fsync(folder.get());
    return true;
}

}  // namespace

std::string DeviceRefusal(const std::string &device)
{
    if (device.empty() || device.front() != '/') return "the device must be an absolute path";
    for (const char c : device) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return "the device name holds a control character";
        if (c == ' ' || c == '\t') return "the device name holds a blank";
        if (c == '#') return "the device name holds '#', which starts a comment in a port map";
    }
    return {};
}

bool WritePortMapLine(const std::string &file, int port, const std::string &device,
                      std::string &error)
{
    if (const std::string why = DeviceRefusal(device); !why.empty()) {
        error = why;
        return false;
    }
    std::string real;
    if (!RealMapFile(file, real, error)) return false;
    const fs::path folderPath = fs::path(real).parent_path();
    std::error_code fsError;
    fs::create_directories(folderPath, fsError);
    if (fsError) {
        error = "cannot create " + folderPath.string() + ": " + fsError.message();
        return false;
    }
    // The folder's lock makes read, change and rename one step: two runs at
    // once each keep the other's line.
    const UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::flock(folder.get(), LOCK_EX) != 0) {
        error = "cannot lock " + folderPath.string() + ": " + Reason(errno);
        return false;
    }
    std::vector<std::string> old;
    mode_t mode = kNewMapMode;
    if (!ReadWhole(real, old, mode, error)) return false;

    const std::string line = "COM" + std::to_string(port) + "=" + device;
    std::string text;
    bool written = false;
    for (const std::string &raw : old) {
        const PortMapLine parsed = ParsePortMapLine(raw);
        if (parsed.kind == PortMapLine::Kind::Mapping && parsed.port == port) {
            if (!written) text += line + '\n';
            written = true;
        } else {
            text += raw + '\n';
        }
    }
    if (!written) text += line + '\n';
    return ReplaceFile(real, text, mode, error);
}

}  // namespace linnox::ports
