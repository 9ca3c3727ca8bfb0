#pragma once

// The texts of the dialog's port list on Windows, item k for COM<k + 1>.

#include <string>
#include <vector>

std::vector<std::string> WindowsPortItems();
