#include "port_diagnosis.h"

#include "linnox.h"
#include "ports/port_diagnosis.h"
#include "ports/port_map.h"

std::string Upg_PortPath(std::uint8_t port)
{
    // Linnox has already reported any malformed map line when it tried the port.
    return linnox::ports::DevicePath(port, false);
}

std::string Upg_DescribePortProblem(std::uint8_t port)
{
    // The failure Linnox recorded last on the port is that of the opening
    // that just failed: the port was not open, so nothing else ran on it.
    Linnox_Failure failure{};
    const int openError = Linnox_GetLastFailure(port, &failure) == 1 ? failure.code : 0;
    return linnox::ports::DescribeFailedOpen(port, openError);
}

std::string Upg_DescribePortSharing(std::uint8_t port)
{
    return linnox::ports::DescribePortSharing(port);
}
