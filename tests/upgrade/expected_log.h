#pragma once

// Log texts of the connection check that several tests expect verbatim.

#include <string>

namespace expected_log {

inline const std::string kIdLines4000 =
    "LBT H/W ID = 4000:\r\n  - Info block addr = 0x00008000\r\n";
inline const std::string kOk = "Connection to LBT is OK\r\n";
// A device whose AT interface runs at 38400 baud.
inline const std::string kSwitchTo38400 =
    "*** Initial ping fails ***\r\n"
    "Trying 19200 baud - failed\r\n"
    "Trying 115200 baud - failed\r\n"
    "Trying 38400 baud - succeeded\r\n";

}  // namespace expected_log
