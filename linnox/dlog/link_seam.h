#pragma once

#include <cstdint>

#include "linnox.h"
#include "ports/port_limits.h"

// The DPL link and clock functions used by the debug log recorder and the IP
// channel functions. They go through this table so that unit tests can put a
// fake link and a fake clock in their place; the defaults are the real DPL
// exports and the system clock.
namespace linnox::dlog {

struct LinkSeam {
    int (*isOpen)(std::uint8_t port);
    int (*open)(std::uint8_t port, std::uint32_t baud);
    int (*close)(std::uint8_t port);
    int (*dlogRegisterCallback)(std::uint8_t port, Dpl_MsgCallback callback);
    int (*dlogSetAckResponse)(std::uint8_t port, int accept);
    int (*dlogSendMsg)(std::uint8_t port, std::uint16_t length, const std::uint8_t *data);
    int (*ipRegisterCallback)(std::uint8_t port, Dpl_IpMsgCallback callback);
    int (*ipSetAckResponse)(std::uint8_t port, std::uint8_t mask, int set);
    int (*ipSendMsg)(std::uint8_t port, std::uint8_t subchannel, std::uint16_t length,
                     const std::uint8_t *data);
    // Seconds since 1970-01-01 00:00 UTC.
    std::int64_t (*now)();
    // Seconds of a clock that only moves forward at a steady rate; tells a
    // step of the wall clock from time that really passed.
    std::int64_t (*steady)();
    // The Ip callback the link has registered for the port, or null.
    Dpl_IpMsgCallback (*ipCallback)(std::uint8_t port);
};

// The table in use. Swap it only while no recorder, filter or IP sub-channel
// is in use.
LinkSeam &Seam();
// The real link and clock.
LinkSeam RealSeam();

inline constexpr std::uint32_t kLinkBaud = 115200;

}  // namespace linnox::dlog
