#include "port_diagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "linnox.h"
#include "serial/device_path.h"

namespace {

struct ErrnoProblem {
    int error;
    PortProblem problem;
};

constexpr ErrnoProblem kOpenErrors[] = {
    {ENOENT, PortProblem::Missing},      {ENOTDIR, PortProblem::Missing},
    {ENXIO, PortProblem::Missing},       {ENODEV, PortProblem::Missing},
    {EACCES, PortProblem::NoPermission}, {EPERM, PortProblem::NoPermission},
    {EROFS, PortProblem::NoPermission},  {EBUSY, PortProblem::Held},
    {ENOTTY, PortProblem::NotSerial},
};

// Programs known to take serial ports on their own, and what to do.
struct KnownHolder {
    const char *name;
    const char *advice;
};

constexpr KnownHolder kKnownHolders[] = {
    {"ModemManager",
     "ModemManager probes devices that answer AT commands; install the udev rule "
     "99-lbt-no-modemmanager.rules for the adapter or stop ModemManager"},
    {"brltty",
     "brltty (braille display daemon) grabs some USB serial adapters; remove the brltty "
     "package or disable its udev rules"},
};

// Identity of an open file: the device and inode of the node itself, as
// stat() through /proc/PID/fd shows it. A device number alone is not enough:
// pty 136:0 exists once per devpts instance (a chroot or container sharing
// /proc has its own), and names another terminal there.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;

    static bool Of(const char *path, FileId &id)
    {
        struct stat st {};
        if (::stat(path, &st) != 0) return false;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return true;
    }
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};

bool ProcessHolds(const std::string &fdDir, const FileId &target)
{
    DIR *dir = ::opendir(fdDir.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        FileId id;
        if (FileId::Of((fdDir + "/" + entry->d_name).c_str(), id) && id == target) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string CommandName(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// True when another open file description holds the device: a flock or the
// terminal's exclusive flag (which does not stop root from opening it).
bool LockedByOther(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    (void)::flock(fd, LOCK_UN);
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// "process N (name); what to do about it".
std::string HolderText(const PortDiagnosis &d)
{
    const std::string text = "process " + std::to_string(d.holderPid) + " (" + d.holderName + ")";
    for (const KnownHolder &known : kKnownHolders) {
        if (d.holderName == known.name) return text + "; " + known.advice;
    }
    return text + "; close that program";
}

std::string HolderAdvice(const PortDiagnosis &d)
{
    if (d.holderPid == 0) {
        return "held by another process; close the program using it (fuser -v " + d.path +
               " names it)";
    }
    return "held by " + HolderText(d);
}

// What an opening's error means, with the node seen for itself: a socket or
// FIFO there exists, but is no device (ENXIO says "missing" only of a device
// node without hardware). A node that was not there stays missing.
PortProblem ProblemOfOpenError(const std::string &path, int error)
{
    const PortProblem problem = Upg_ClassifyOpenError(error);
    if (error == ENOENT || error == ENOTDIR) return problem;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) && !S_ISDIR(st.st_mode) &&
        (problem == PortProblem::Missing || problem == PortProblem::Other)) {
        return PortProblem::NotSerial;
    }
    return problem;
}

// Linnox keeps the reason its own opening of the port failed. The device is
// opened again only when that leaves something to find out: who holds it, or
// why when no reason was kept.
PortDiagnosis DiagnoseAfterFailedOpen(std::uint8_t port, const std::string &path)
{
    Linnox_Failure failure{};
    constexpr char kOpenCall[] = "Com_Open";
    const bool known = Linnox_GetLastFailure(port, &failure) == 1 && failure.code != 0 &&
                       std::strncmp(failure.text, kOpenCall, sizeof kOpenCall - 1) == 0;
    if (!known || Upg_ClassifyOpenError(failure.code) == PortProblem::Held) {
        return Upg_DiagnosePort(path);
    }
    PortDiagnosis d;
    d.path = path;
    d.error = failure.code;
    d.problem = ProblemOfOpenError(path, failure.code);
    return d;
}

}  // namespace

std::string Upg_PortPath(std::uint8_t port)
{
    // Linnox has already reported any malformed map line when it tried the port.
    return linnox::serial::DevicePath(port, false);
}

PortProblem Upg_ClassifyOpenError(int error)
{
    for (const ErrnoProblem &entry : kOpenErrors) {
        if (entry.error == error) return entry.problem;
    }
    return PortProblem::Other;
}

pid_t Upg_FindPortHolder(const std::string &path, std::string *name)
{
    FileId target;
    if (!FileId::Of(path.c_str(), target)) return 0;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    const pid_t self = ::getpid();
    pid_t holder = 0;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        if (ProcessHolds("/proc/" + std::string(entry->d_name) + "/fd", target)) {
            holder = static_cast<pid_t>(pid);
            break;
        }
    }
    ::closedir(proc);
    if (holder != 0 && name != nullptr) *name = CommandName(holder);
    return holder;
}

PortDiagnosis Upg_DiagnosePort(const std::string &path)
{
    PortDiagnosis d;
    d.path = path;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        d.error = errno;
        d.problem = ProblemOfOpenError(path, d.error);
    } else {
        const bool locked = LockedByOther(fd);
        const bool terminal = ::isatty(fd) != 0;
        ::close(fd);
        d.problem = locked     ? PortProblem::Held
                    : terminal ? PortProblem::OpensNow
                               : PortProblem::NotSerial;
    }
    if (d.problem == PortProblem::Held || d.problem == PortProblem::OpensNow) {
        d.holderPid = Upg_FindPortHolder(path, &d.holderName);
        if (d.holderPid != 0) d.problem = PortProblem::Held;
    }
    return d;
}

std::string Upg_DescribePortProblem(std::uint8_t port, const PortDiagnosis &d)
{
    const std::string name = "COM" + std::to_string(port);
    if (port == 0 || port > 32) return name + ": only ports 1 to 32 name a device";
    const std::string head = name + " is " + d.path + ": ";
    switch (d.problem) {
        case PortProblem::Missing:
            return head + "the device does not exist (is the adapter plugged in? linnox-ports " +
                   "lists the serial devices, and linnox-ports --map " + std::to_string(port) +
                   " DEVICE maps COM" + std::to_string(port) + " to one)";
        case PortProblem::NoPermission:
            return head +
                   "permission denied; add the user to the dialout group "
                   "(sudo usermod -aG dialout $USER) and log in again";
        case PortProblem::Held:
            return head + HolderAdvice(d);
        case PortProblem::NotSerial:
            return head + "not a serial device";
        case PortProblem::OpensNow:
            return head + "it opens now; it was busy for a moment or refused the line settings";
        case PortProblem::Other:
            return head + "cannot be opened: " + std::strerror(d.error);
    }
    return head;
}

std::string Upg_DescribePortSharing(std::uint8_t port)
{
    if (port == 0 || port > 32) return {};
    const std::string path = Upg_PortPath(port);
    PortDiagnosis d;
    d.path = path;
    d.holderPid = Upg_FindPortHolder(path, &d.holderName);
    if (d.holderPid == 0) return {};
    return "COM" + std::to_string(port) + " is " + path +
           ": also open in another program, which may take the device's answers: " + HolderText(d);
}

std::string Upg_DescribePortProblem(std::uint8_t port)
{
    if (port == 0 || port > 32) return Upg_DescribePortProblem(port, PortDiagnosis{});
    const linnox::serial::PortMapping mapping =
        linnox::serial::ResolvePort(port, linnox::serial::PortMapFiles(), false);
    if (mapping.source == linnox::serial::PortMapping::Source::Unreadable) {
        const std::string n = std::to_string(port);
        return "COM" + n + ": the port map " + mapping.origin + " cannot be read (" + mapping.why +
               "), so COM" + n + " leads nowhere; repair or remove that file, or set LINNOX_COM" +
               n;
    }
    return Upg_DescribePortProblem(port, DiagnoseAfterFailedOpen(port, mapping.path));
}
