#pragma once

// Windows' own texts are UTF-16; the program's are UTF-8.

#include <string>
#include <string_view>

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);
