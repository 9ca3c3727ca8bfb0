#pragma once

// Log texts of the connection check that several tests expect verbatim.

#include <cstdint>
#include <string>

namespace expected_log {

// The log of the search for the AT interface's rate after the initial ping
// failed: every rate tried in order up to `succeedingRate`, or all of them
// and the give-up line when `succeedingRate` is 0.
inline std::string BaudSearch(std::uint32_t succeedingRate)
{
    std::string log = "*** Initial ping fails ***\r\n";
    for (const std::uint32_t rate : {19200u, 115200u, 38400u, 9600u, 4800u, 2400u, 1200u, 600u}) {
        const bool found = rate == succeedingRate;
        log += "Trying " + std::to_string(rate) + " baud - " + (found ? "succeeded" : "failed") +
               "\r\n";
        if (found) return log;
    }
    return log + "*** Couldn't find baud rate ***\r\n";
}

inline const std::string kIdLines4000 =
    "LBT H/W ID = 4000:\r\n  - Info block addr = 0x00008000\r\n";
inline const std::string kOk = "Connection to LBT is OK\r\n";
// A device whose AT interface runs at 38400 baud.
inline const std::string kSwitchTo38400 = BaudSearch(38400);

}  // namespace expected_log
