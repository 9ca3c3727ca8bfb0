#pragma once

// The dialog's port list on Windows, item k for COM<k + 1>: the names
// Windows gives the ports ("COM3 – USB Serial Port"), "(absent)" where it
// lists none (ports/port_names.h).

#include <string>
#include <vector>

#include "win32_api.h"

std::vector<std::string> WindowsPortItems();

// Fills the drop-down list combo with WindowsPortItems() again, keeping the
// selected item, and makes its open list as wide as its widest name (the
// closed list is narrow), as the Linux list does. Called when the dialog
// opens and whenever the list is opened, so that an adapter plugged in
// meanwhile shows.
void FillPortList(HWND combo);
