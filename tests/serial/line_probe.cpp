/*
 * Reads and changes a terminal's line settings through the termios2 ioctls, which carry the output
 * speed as a plain number in c_ospeed. ProbeLine turns the flag words into LineSettings booleans.
 * MakeCooked reads the settings, switches on canonical mode, echo, software and hardware flow
 * control and output processing, sets or clears the second stop bit, and writes the settings back.
 */
#include "line_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serialtest {

std::optional<LineSettings> ProbeLine(int fd)
{
    struct termios2 t {};
    // A descriptor that is not a terminal fails TCGETS2, giving nullopt rather than zeroed
    // settings.
    if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
    return LineSettings{t.c_ospeed,
                        (t.c_cflag & CSIZE) == CS8,
                        (t.c_cflag & PARENB) != 0,
                        (t.c_cflag & CRTSCTS) != 0,
                        (t.c_cflag & CSTOPB) != 0,
                        (t.c_lflag & ICANON) != 0,
                        (t.c_lflag & ECHO) != 0,
                        (t.c_iflag & (IXON | IXOFF)) != 0,
                        (t.c_oflag & OPOST) != 0};
}

bool MakeCooked(int fd, bool twoStopBits)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= IXON | IXOFF;
    t.c_oflag |= OPOST;
    t.c_cflag |= CRTSCTS;
    if (twoStopBits) {
        t.c_cflag |= CSTOPB;
    } else {
        // CSTOPB is cleared explicitly, so one stop bit holds even if the line had two before.
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace serialtest
