#pragma once

// The program's string table: every text a message box or menu shows, by id.

#include <string>
#include <string_view>

enum StringId : int {
    IDS_ABOUTBOX = 101,
    IDS_COM_OPEN_FAILED = 102,
    IDS_BAUD_NOT_SUPPORTED = 103,
    IDS_ABORT_UPGRADE = 104,
    IDS_NOT_CONNECTED = 105,
    IDS_CONNECTION_OK = 108,
    IDS_HW_NOT_SUPPORTED = 121,
    IDS_NO_HARDWARE_ID = 122,
    IDS_INVALID_FIRMWARE = 123,
    IDS_PROGRAMMING_FAILED = 124,
    IDS_WRONG_DEVICE = 125,
    // What state the device is left in (the abort question, a failed run).
    IDS_DEVICE_UNTOUCHED = 130,
    IDS_DEVICE_WITHOUT_FIRMWARE = 131,
    IDS_RUN_FAILED_LINE = 132,
    // The context menu's file items; %1 is the file's path.
    IDS_OPEN_LOG = 140,
    IDS_OPEN_HISTORY = 141,
};

// The text of the entry, or an empty text when there is none.
std::string_view LoadString(int id);

// The title of every message box.
inline constexpr const char *kMessageBoxTitle = "Dunmere";

// The About box's first line: the program's name and version.
std::string AboutVersionText();
