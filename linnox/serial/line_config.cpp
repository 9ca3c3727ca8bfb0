#include "serial/line_config.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace linnox::serial {

namespace {

void MakeRaw(struct termios2 &t, std::uint32_t baud)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    // CSTOPB is left as the device reported it; HUPCL stays, so DTR and RTS
    // drop when the port is closed.
    t.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CRTSCTS | CBAUD | CIBAUD);
    t.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    for (auto &c : t.c_cc) c = 0;
    // With O_NONBLOCK, VMIN 1 makes an empty line give EAGAIN; VMIN 0 would
    // give 0, which could not be told apart from a hung-up device.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace

std::optional<LineTiming> ConfigureRawLine(int fd, std::uint32_t baud)
{
    if (baud == 0) return std::nullopt;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) t = {};
    MakeRaw(t, baud);
    if (ioctl(fd, TCSETS2, &t) != 0) return std::nullopt;
    struct termios2 back {};
    if (ioctl(fd, TCGETS2, &back) != 0) return std::nullopt;
    const bool ok = RateAccepted(baud, back.c_ospeed) && (back.c_cflag & CSIZE) == CS8 &&
                    (back.c_cflag & (PARENB | CRTSCTS)) == 0 && (back.c_lflag & ICANON) == 0;
    if (!ok) return std::nullopt;
    // Start bit, eight data bits (no parity, checked above), one or two stop bits.
    const std::uint32_t stopBits = (back.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return LineTiming{back.c_ospeed, 1 + 8 + stopBits};
}

std::optional<int> RequestLowLatency(int fd)
{
    struct serial_struct info {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) return std::nullopt;
    const int before = info.flags;
    if ((before & ASYNC_LOW_LATENCY) != 0) return std::nullopt;
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &info) != 0) return std::nullopt;
    return before;
}

void RestoreSerialFlags(int fd, int flags)
{
    struct serial_struct info {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) return;
    info.flags = flags;
    (void)ioctl(fd, TIOCSSERIAL, &info);
}

}  // namespace linnox::serial
