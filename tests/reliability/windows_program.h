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

// `dunmere` as a script runs it: cmd /c with the name alone, which finds
// the console companion dunmere.com before dunmere.exe; on port, its line at
// the port's link.
ProgramOnPort WindowsScriptOnPort(int port);

// The wine prefixes of the build, each with its own wine server: the whole
// runs share kWineFolder; a window test has one of its own, so that no
// program without a display has started the prefix's desktop first.
inline constexpr const char *kWineFolder = "wine";

// The folder of a wine prefix and its ports: BUILD/wineFolder.
std::string WindowsWineFolder(const std::string &wineFolder = kWineFolder);

// Where port leads in the prefix: a link that a test points at its line.
std::string WindowsPortLink(int port, const std::string &wineFolder = kWineFolder);

// A command under wine: argv as wine takes it (a program's path, or a
// command of wine's own such as cmd, then its arguments).
testsupport::ChildCommand UnderWine(const std::vector<std::string> &argv,
                                    const std::string &wineFolder = kWineFolder);

// dunmere.exe with args.
testsupport::ChildCommand WindowsDunmere(const std::vector<std::string> &args,
                                         const std::string &wineFolder = kWineFolder);

// A file of the build's bin folder.
std::string WindowsBinFile(const std::string &name);

// A Linux path as Windows programs under wine name it (drive Z: is the root).
std::string WindowsPath(const std::string &linuxPath);

}  // namespace reliability
