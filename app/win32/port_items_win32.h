#pragma once

// The texts of the dialog's port list on Windows, item k for COM<k + 1>:
// the names Windows gives the ports ("COM3 – USB Serial Port"), "(absent)"
// where it lists none (ports/port_names.h).

#include <string>
#include <vector>

std::vector<std::string> WindowsPortItems();
