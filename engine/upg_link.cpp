/*
 * Picks the open and close calls for the chosen transport; the AT pair always uses the bare serial
 * port.
 */
#include "upg_link.h"

#include <linnox.h>

int Upg_LinkOpen(int useDpl, std::uint8_t port, std::uint32_t baud)
{
    return useDpl ? Dpl_Open(port, baud) : Com_Open(port, baud);
}

int Upg_LinkClose(int useDpl, std::uint8_t port)
{
    return useDpl ? Dpl_Close(port) : Com_Close(port);
}

int Upg_AtPortOpen(std::uint8_t port, std::uint32_t baud)
{
    return Com_Open(port, baud);
}

int Upg_AtPortClose(std::uint8_t port)
{
    return Com_Close(port);
}
