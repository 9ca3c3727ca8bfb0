#pragma once

// dunmere.exe of the Windows build (tools/build-windows.sh) as the program of
// a whole run: under wine through the build's own runner
// (tools/windows/wine-run.sh), in its prefix whose every COM port leads to a
// link under BUILD/wine/ports.

#include <string>
#include <vector>

#include "support/child_process.h"
#include "whole_run.h"

namespace reliability {

// Empty when dunmere.exe can be run; otherwise why not.
std::string WindowsProgramProblem();

// dunmere.exe run on port, its line at the port's link.
ProgramOnPort WindowsDunmereOnPort(int port);

// Where port leads in the prefix: a link that a test points at its line.
std::string WindowsPortLink(int port);

// dunmere.exe with args.
testsupport::ChildCommand WindowsDunmere(const std::vector<std::string> &args);

}  // namespace reliability
