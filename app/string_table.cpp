/*
 * Keeps every message and menu text in one constant table looked up by id, and formats the About
 * line from the info block's version numbers.
 */
#include "string_table.h"

#include <array>
#include <cstdio>

#include "info_block.h"

namespace {

// One row of the table: a StringId value and the text shown for it.
struct StringEntry {
    int id;
    std::string_view text;
};

// Ids have gaps (101 to 141) and the table is searched in order, so entries may sit in any order;
// with a duplicated id the first entry wins. Placeholders such as %s and %1 are returned
// unformatted.
constexpr std::array kStrings = {
    StringEntry{IDS_ABOUTBOX, "&About Dunmere..."},
    StringEntry{IDS_COM_OPEN_FAILED,
                "Could not open COM port. Check that no other application is using the port."},
    StringEntry{IDS_BAUD_NOT_SUPPORTED, "The COM port does not support the requested baud rate"},
    StringEntry{IDS_ABORT_UPGRADE, "An upgrade is in progress.\n\nAre you sure you want to abort?"},
    StringEntry{IDS_NOT_CONNECTED, "Device is not connected or in upgrade mode"},
    StringEntry{IDS_CONNECTION_OK, "Connection to device is OK"},
    StringEntry{IDS_HW_NOT_SUPPORTED, "Programmer does not support this hardware version"},
    StringEntry{IDS_NO_HARDWARE_ID, "Could not get device hardware ID"},
    StringEntry{IDS_INVALID_FIRMWARE, "Invalid firmware (or firmware version not found)"},
    StringEntry{IDS_PROGRAMMING_FAILED, "Programming failed"},
    StringEntry{IDS_WRONG_DEVICE,
                "This programmer only programs %s devices. Your IMEI indicates that the device "
                "is not one of these."},
    StringEntry{IDS_DEVICE_UNTOUCHED,
                "Nothing has been written to the device yet: its firmware is unchanged."},
    StringEntry{IDS_DEVICE_WITHOUT_FIRMWARE,
                "The device has no valid firmware until an upgrade completes. Keep it "
                "connected and powered, and press Upgrade again."},
    StringEntry{IDS_RUN_FAILED_LINE,
                "Programming failed: keep the device powered and press Upgrade again"},
    StringEntry{IDS_OPEN_LOG, "Open &log.txt (%1)"},
    StringEntry{IDS_OPEN_HISTORY, "Open run &history (%1)"},
};

}  // namespace

std::string_view LoadString(int id)
{
    for (const StringEntry &entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    // An unknown id gives an empty view, which callers cannot tell apart from an empty entry.
    return {};
}

std::string AboutVersionText()
{
    // The program's version is the programmer version it writes into the
    // info block, fixed by the device's side; not the release (package)
    // version, which debian/changelog holds.
    char text[64];
    // The 28-character prefix, two ints of at most 11 characters each and the dot fit in 64 bytes,
    // so nothing is cut.
    std::snprintf(text, sizeof text, "Zolvani Firmware Dunmere   v%d.%d", kProgVersionMajor,
                  kProgVersionMinor);
    return text;
}
