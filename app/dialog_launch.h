#pragma once

// dunmere.com, the console companion on Windows, hands an interactive start
// to the dialog program dunmere.exe beside it (front_end_companion_win32.cpp).

#include <string>

// The command line after the program's own name, as Windows' rule for the
// first word reads it (a quoted name ends at the next quote, another at the
// first blank), without the blanks that follow the name.
std::wstring CommandLineAfterProgram(const std::wstring &commandLine);

// Starts the program of this one's folder and name with extension .exe,
// giving it this process's command line after the program's name; the
// current folder is inherited (log.txt is written there). Returns at once;
// false, with why in error, when it could not be started.
bool StartDialogProgram(std::string &error);
