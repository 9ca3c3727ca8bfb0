/*
 * Reads the slave's settings through the master via TCGETS2; c_ospeed gives the baud as a plain
 * number.
 */
#include "sim_termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace lbtsim {

std::optional<LineSettings> ReadLineSettings(int masterFd)
{
    struct termios2 t {};
    if (ioctl(masterFd, TCGETS2, &t) != 0) return std::nullopt;
    return LineSettings{t.c_ospeed, t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag};
}

}  // namespace lbtsim
