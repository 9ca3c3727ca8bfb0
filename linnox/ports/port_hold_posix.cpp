// Whether a device is held, and holding it, with flock and the terminal's
// exclusive flag; the holder is looked for among the processes in /proc.
#include <dirent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ports/port_diagnosis.h"
#include "ports/port_hold.h"

namespace linnox::ports {

namespace {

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
        id = {st.st_dev, st.st_ino};
        return true;
    }
    static bool OfOpen(int fd, FileId &id)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        id = {st.st_dev, st.st_ino};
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

// A process other than this one that has the file open; 0 when none can be
// seen.
pid_t HolderOf(const FileId &target, std::string *name)
{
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

// The terminal's exclusive flag is set by another process that has it open.
// A flag left by an opening that ended without clearing it (a hang-up, a
// crash) while nobody else has the device open holds nothing.
bool ExclusiveElsewhere(int fd)
{
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
    FileId device;
    return !FileId::OfOpen(fd, device) || HolderOf(device, nullptr) != 0;
}

}  // namespace

pid_t FindPortHolder(const std::string &path, std::string *name)
{
    FileId target;
    return FileId::Of(path.c_str(), target) ? HolderOf(target, name) : 0;
}

bool HoldDevice(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) errno = EBUSY;  // another process holds it
        return false;
    }
    // Root opens a terminal that another program made exclusive: it is held
    // all the same.
    int error = 0;
    if (ExclusiveElsewhere(fd)) {
        error = EBUSY;
    } else if (::ioctl(fd, TIOCEXCL) != 0) {
        error = errno;
    }
    if (error == 0) return true;
    (void)::flock(fd, LOCK_UN);
    errno = error;
    return false;
}

void ReleaseDevice(int fd)
{
    (void)::ioctl(fd, TIOCNXCL);
    (void)::flock(fd, LOCK_UN);
}

bool HeldByOther(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    (void)::flock(fd, LOCK_UN);
    return ExclusiveElsewhere(fd);
}

}  // namespace linnox::ports
