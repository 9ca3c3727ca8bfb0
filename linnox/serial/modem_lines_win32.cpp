/*
 * The Windows counterpart of the modem-line calls: outputs go through EscapeCommFunction and
 * inputs through GetCommModemStatus, each under a PortUse on the port.
 */
#include <windows.h>

#include "serial/modem_lines.h"
#include "serial/port_state.h"

namespace linnox::serial {

namespace {

DWORD Request(ModemLine line, bool on)
{
    // Every line other than kDtr is taken as RTS.
    return line == ModemLine::kDtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
}

DWORD StatusBit(ModemLine line)
{
    switch (line) {
        case ModemLine::kDcd:
            return MS_RLSD_ON;
        case ModemLine::kCts:
            return MS_CTS_ON;
        case ModemLine::kRi:
            return MS_RING_ON;
        case ModemLine::kDsr:
            return MS_DSR_ON;
        case ModemLine::kDtr:
        case ModemLine::kRts:
            // The outputs have no status bit, so GetLine reports them as 0.
            break;
    }
    return 0;
}

}  // namespace

int SetLine(std::uint8_t port, ModemLine line, bool on)
{
    PortUse use(Port(port));
    if (!use) return 0;
    // EscapeCommFunction returns nonzero on success.
    return EscapeCommFunction(Port(port).fds.device.get(), Request(line, on)) != 0 ? 1 : 0;
}

int GetLine(std::uint8_t port, ModemLine line, int *state)
{
    PortUse use(Port(port));
    if (!use) return 0;
    DWORD bits = 0;
    if (GetCommModemStatus(Port(port).fds.device.get(), &bits) == 0) return 0;
    *state = (bits & StatusBit(line)) != 0 ? 1 : 0;
    return 1;
}

}  // namespace linnox::serial
