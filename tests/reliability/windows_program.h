#pragma once

// dunmere.exe of the Windows build (tools/build-windows.sh) as the program of
// a whole run: under wine, in a prefix of the tests' own whose every COM port
// leads to a link under it (see testsupport::WinePrefix).

#include <string>

#include "support/wine_prefix.h"
#include "whole_run.h"

namespace reliability {

// Empty when dunmere.exe can be run; otherwise why not (no Windows build,
// or no prefix).
std::string WindowsProgramProblem();

// dunmere.exe run on port, its line at the port's link. Call only when
// WindowsProgramProblem() is empty.
ProgramOnPort WindowsDunmereOnPort(int port);

// The prefix it runs in, and wine running dunmere.exe with args there.
const testsupport::WinePrefix &WindowsPrefix();
testsupport::ChildCommand WindowsDunmere(const std::vector<std::string> &args);

}  // namespace reliability
