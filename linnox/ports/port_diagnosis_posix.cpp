// Finding out why a device does not open on Linux: the errno of open(2), a
// second opening, and the holder among the processes in /proc.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ports/port_diagnosis.h"
#include "ports/port_hold.h"
#include "ports/unique_fd.h"

namespace linnox::ports {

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

UniqueFd OpenToLook(const std::string &path)
{
    return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

PortProblem ClassifyOpenError(int error)
{
    for (const ErrnoProblem &entry : kOpenErrors) {
        if (entry.error == error) return entry.problem;
    }
    return PortProblem::Other;
}

// ENXIO says "missing" only of a device node without hardware; a node that
// was not there stays missing.
PortProblem ProblemOfOpenError(const std::string &path, int error)
{
    const PortProblem problem = ClassifyOpenError(error);
    if (error == ENOENT || error == ENOTDIR) return problem;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) && !S_ISDIR(st.st_mode) &&
        (problem == PortProblem::Missing || problem == PortProblem::Other)) {
        return PortProblem::NotSerial;
    }
    return problem;
}

pid_t FindPortHolder(const std::string &path, std::string *name)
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

PortDiagnosis DiagnosePort(const std::string &path)
{
    PortDiagnosis d;
    d.path = path;
    if (const UniqueFd fd = OpenToLook(path); !fd.valid()) {
        d.error = errno;
        d.problem = ProblemOfOpenError(path, d.error);
    } else {
        d.problem = HeldByOther(fd.get())     ? PortProblem::Held
                    : ::isatty(fd.get()) != 0 ? PortProblem::OpensNow
                                              : PortProblem::NotSerial;
    }
    if (d.problem == PortProblem::Held || d.problem == PortProblem::OpensNow) {
        d.holderPid = FindPortHolder(path, &d.holderName);
        if (d.holderPid != 0) d.problem = PortProblem::Held;
    }
    return d;
}

}  // namespace linnox::ports
