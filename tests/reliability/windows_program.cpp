#include "windows_program.h"

#include <filesystem>

namespace reliability {

namespace {

namespace fs = std::filesystem;

const fs::path kBuild = DUNMERE_WINDOWS_BUILD;

fs::path Program()
{
    return kBuild / "bin" / "dunmere.exe";
}

std::vector<std::string> Command()
{
    return {WINE_RUN, (kBuild / "wine").string(), Program().string()};
}

std::vector<std::string> Environment()
{
    return {"PATH=/usr/bin:/bin", "HOME=/tmp"};
}

}  // namespace

std::string WindowsProgramProblem()
{
    return fs::exists(Program()) ? std::string() : "no " + Program().string();
}

std::string WindowsPortLink(int port)
{
    // The folder is made with the wine prefix at the first program's start;
    // the device's link may come first.
    const fs::path ports = kBuild / "wine" / "ports";
    std::error_code ignored;
    fs::create_directories(ports, ignored);
    return (ports / ("com" + std::to_string(port))).string();
}

ProgramOnPort WindowsDunmereOnPort(int port)
{
    ProgramOnPort program;
    program.command = Command();
    program.environment = Environment();
    program.port = port;
    program.portLink = WindowsPortLink(port);
    return program;
}

testsupport::ChildCommand WindowsDunmere(const std::vector<std::string> &args)
{
    testsupport::ChildCommand command;
    command.argv = Command();
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.environment = Environment();
    return command;
}

}  // namespace reliability
