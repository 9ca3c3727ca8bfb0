/*
 * Builds the wine command lines that the whole runs and the window tests use to start dunmere.exe,
 * or the console companion, from the Windows build folder fixed at compile time. Every command
 * goes through UnderWine, which puts the build's wine runner and the prefix folder ahead of the
 * program's own argv and gives it a small fixed environment. OnPort bundles such a command with
 * its port number and port link into a ProgramOnPort for RunWholeUpgrade. Port links live in the
 * prefix's ports folder, which is made on demand so that a test can place its link before wine has
 * created the prefix.
 */
#include "windows_program.h"

#include <algorithm>
#include <filesystem>

namespace reliability {

namespace {

namespace fs = std::filesystem;

const fs::path kBuild = DUNMERE_WINDOWS_BUILD;

fs::path Program()
{
    return kBuild / "bin" / "dunmere.exe";
}

std::vector<std::string> Environment()
{
    // A fixed PATH and HOME; the window test appends DISPLAY to this list.
    return {"PATH=/usr/bin:/bin", "HOME=/tmp"};
}

ProgramOnPort OnPort(std::vector<std::string> argv, int port)
{
    ProgramOnPort program;
    // The default prefix folder, so both the command and portLink fall under BUILD/wine.
    program.command = UnderWine(argv).argv;
    program.environment = Environment();
    program.port = port;
    program.portLink = WindowsPortLink(port);
    return program;
}

}  // namespace

std::string WindowsProgramProblem()
{
    return fs::exists(Program()) ? std::string() : "no " + Program().string();
}

std::string WindowsWineFolder(const std::string &wineFolder)
{
    return (kBuild / wineFolder).string();
}

std::string WindowsPortLink(int port, const std::string &wineFolder)
{
    // The folder is made with the wine prefix at the first program's start;
    // the device's link may come first.
    const fs::path ports = kBuild / wineFolder / "ports";
    std::error_code ignored;
    // Errors are ignored here and the path is returned either way; for example, port 3 in wine-gui
    // gives BUILD/wine-gui/ports/com3.
    fs::create_directories(ports, ignored);
    return (ports / ("com" + std::to_string(port))).string();
}

ProgramOnPort WindowsDunmereOnPort(int port)
{
    return OnPort({Program().string()}, port);
}

ProgramOnPort WindowsScriptOnPort(int port)
{
    // The path has no extension, so cmd's own search picks which file runs.
    return OnPort({"cmd", "/c", WindowsPath(WindowsBinFile("dunmere"))}, port);
}

testsupport::ChildCommand UnderWine(const std::vector<std::string> &argv,
                                    const std::string &wineFolder)
{
    testsupport::ChildCommand command;
    command.argv = {WINE_RUN, WindowsWineFolder(wineFolder)};
    command.argv.insert(command.argv.end(), argv.begin(), argv.end());
    command.environment = Environment();
    return command;
}

testsupport::ChildCommand WindowsDunmere(const std::vector<std::string> &args,
                                         const std::string &wineFolder)
{
    std::vector<std::string> argv = {Program().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return UnderWine(argv, wineFolder);
}

std::string WindowsBinFile(const std::string &name)
{
    return fs::absolute(kBuild / "bin" / name).lexically_normal().string();
}

std::string WindowsPath(const std::string &linuxPath)
{
    // An absolute Linux path gains the drive letter and has its slashes turned around, so
    // /tmp/a/dunmere becomes Z:\tmp\a\dunmere.
    std::string path = "Z:" + fs::absolute(linuxPath).lexically_normal().string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace reliability
