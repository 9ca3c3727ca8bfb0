/*
 * Drives and reads a Linux port's modem lines through the modem-control ioctls, each call holding
 * a PortUse on the port for as long as it uses the device.
 */
#include "serial/modem_lines.h"

#include <sys/ioctl.h>

#include "serial/port_state.h"

namespace linnox::serial {

namespace {

int Bit(ModemLine line)
{
    switch (line) {
        case ModemLine::kDtr:
            return TIOCM_DTR;
        case ModemLine::kRts:
            return TIOCM_RTS;
        case ModemLine::kDcd:
            return TIOCM_CAR;
        case ModemLine::kCts:
            return TIOCM_CTS;
        case ModemLine::kRi:
            return TIOCM_RNG;
        case ModemLine::kDsr:
            return TIOCM_DSR;
    }
    // Reached only by a value outside the enumeration, which then names no line.
    return 0;
}

}  // namespace

int SetLine(std::uint8_t port, ModemLine line, bool on)
{
    PortUse use(Port(port));
    if (!use) return 0;
    const int bits = Bit(line);
    return ioctl(Port(port).fds.device.get(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 1 : 0;
}

int GetLine(std::uint8_t port, ModemLine line, int *state)
{
    PortUse use(Port(port));
    if (!use) return 0;
    int bits = 0;
    if (ioctl(Port(port).fds.device.get(), TIOCMGET, &bits) != 0) return 0;
    *state = (bits & Bit(line)) != 0 ? 1 : 0;
    return 1;
}

}  // namespace linnox::serial
