#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <string>

#include "last_failure.h"
#include "linnox_init.h"
#include "ports/port_hold.h"
#include "ports/port_map.h"
#include "serial/line_config.h"
#include "serial/port_state.h"
#include "serial/wait.h"

namespace linnox::serial {

namespace {

// Puts back the serial flags the opening changed and undoes the exclusive
// claim before the descriptor is closed; on a pseudo-terminal the exclusive
// flag would otherwise outlive the opening.
void ReleaseDevice(OpenDevice &fds)
{
    if (!fds.device.valid()) return;
    if (fds.savedSerialFlags) RestoreSerialFlags(fds.device.get(), *fds.savedSerialFlags);
    fds.savedSerialFlags.reset();
    ports::ReleaseDevice(fds.device.get());
}

// Opens the device and holds it (port_hold.h), so that no other program
// takes it while the port is open.
UniqueFd OpenExclusive(const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || !ports::HoldDevice(fd.get())) return {};
    return fd;
}

}  // namespace

bool OpenLocked(PortState &p, std::uint8_t port, std::uint32_t baud)
{
    OpenDevice fds;
    const std::string path = ports::DevicePath(port);
    fds.device = OpenExclusive(path);
    if (!fds.device.valid()) {
        NoteFailure(port, errno, "Com_Open", path.c_str());
        return false;
    }
    const int fd = fds.device.get();
    const std::optional<LineTiming> line = ConfigureRawLine(fd, baud);
    bool ok = line.has_value();
    if (ok) {
        fds.savedSerialFlags = RequestLowLatency(fd);
        // The kernel raised DTR and RTS when it opened the line. A device
        // without modem lines (a pseudo-terminal) refuses; that is no fault.
        const int lines = TIOCM_DTR | TIOCM_RTS;
        (void)ioctl(fd, TIOCMBIC, &lines);
        // Input only: output sent before this opening has left the line (a
        // closing waits for it). On a pseudo-terminal, discarding output
        // would take back bytes the far end has not read yet, such as the
        // ACK written just before the previous closing.
        ok = tcflush(fd, TCIFLUSH) == 0;
    }
    if (ok) {
        fds.purgeSignal = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        fds.closeSignal = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        ok = fds.purgeSignal.valid() && fds.closeSignal.valid();
    }
    if (!ok) {
        NoteFailure(port, errno, "Com_Open", path.c_str());
        ReleaseDevice(fds);
        return false;
    }
    p.fds = std::move(fds);
    MarkOpened(p, baud, *line);
    return true;
}

int CloseLocked(PortState &p)
{
    p.open = false;
    ReleaseDevice(p.fds);
    const int result = p.fds.device.reset();
    p.fds.purgeSignal.reset();
    p.fds.closeSignal.reset();
    return result == 0 ? 1 : 0;
}

void SignalClose(PortState &p)
{
    std::shared_lock<std::shared_mutex> lock(p.gate);
    if (p.open) Signal(p.fds.closeSignal.get());
}

int PurgeInput(PortState &p)
{
    const int result = tcflush(p.fds.device.get(), TCIFLUSH) == 0 ? 1 : 0;
    // The epoch moves before the wake-up, so a woken read always sees it.
    p.purgeEpoch.fetch_add(1, std::memory_order_acq_rel);
    Signal(p.fds.purgeSignal.get());
    return result;
}

}  // namespace linnox::serial
