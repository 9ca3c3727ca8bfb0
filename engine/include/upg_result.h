#pragma once

// What the upgrade engine's connection check and run start come to, and what
// a check is doing while it runs. Plain enums with no engine code behind
// them, so that a caller (the dialog's controller) can name the engine's
// answers without linking the engine.

enum class UpgResult : int {
    Ok = 0,
    Busy = 1,            // programming is in progress
    PortOpenFailed = 2,  // the port cannot be opened
    BaudOpenFailed = 3,  // not at the requested baud rate
    NoAnswer = 4,        // no AT rate found, or silent after the switch
    GetIdFailed = 5,     // GETID failed
    HwNotSupported = 6,  // hardware ID not in the table
    NoImei = 7,          // no 15-digit IMEI reported
    NoImage = 8,         // Upg_StartProgramming without an image
    // Upg_StartProgramming: its own check found another hardware ID than the
    // check before it, so the sector layout cannot be trusted.
    HardwareChanged = 9,
    // A stop was requested (Upg_RequestStop) before the check was through;
    // nothing more was sent and the port is closed.
    Stopped = 10,
};

// What a connection check is doing, for a window to show while it runs.
enum class UpgCheckPhase : int {
    None = 0,
    Opening = 1,     // opening the port
    Pinging = 2,     // asking for the flash programmer
    TryingBaud = 3,  // looking for the AT interface at a baud rate
    ReadingImei = 4,
    Switching = 5,  // switching the device to its programmer
    Identifying = 6,
};
