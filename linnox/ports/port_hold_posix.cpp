#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "ports/port_hold.h"

namespace linnox::ports {

namespace {

bool ExclusiveFlagSet(int fd)
{
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

}  // namespace

bool HoldDevice(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) errno = EBUSY;  // another process holds it
        return false;
    }
    // Root opens a terminal that another program made exclusive: it is held
    // all the same.
    int error = 0;
    if (ExclusiveFlagSet(fd)) {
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
    return ExclusiveFlagSet(fd);
}

}  // namespace linnox::ports
