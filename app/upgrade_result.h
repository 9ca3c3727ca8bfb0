#pragma once

// What a check or an upgrade came to, as the operator and a script see it.
// In automatic mode it is the program's exit status and the number in the
// summary line; the README lists these numbers, so they never change.

enum class UpgradeResult : int {
    Success = 0,
    PortNotOpened = 1,
    BaudNotSupported = 2,  // the port does not take the baud rate
    NoAnswer = 3,          // the device is not connected or not in upgrade mode
    InvalidFirmware = 4,   // no image, or its version cannot be read
    HardwareNotSupported = 5,
    NoHardwareId = 6,
    ProgrammingFailed = 7,
    // Anything else: a refused command line, an upgrade abandoned by the
    // operator or a stop signal, a dialog closed without a result.
    OtherFailure = 8,
    NoValidImei = 9,  // the device is no LBT: it reports no valid IMEI
};

constexpr int ExitStatusOf(UpgradeResult result)
{
    return static_cast<int>(result);
}
