#include "windows_program.h"

#include <filesystem>
#include <memory>

namespace reliability {

namespace {

namespace fs = std::filesystem;

struct WindowsBuild {
    fs::path program;        // dunmere.exe
    fs::path libraryFolder;  // where linnox.dll is, for wine's search path
    std::unique_ptr<testsupport::WinePrefix> prefix;
    std::string problem;
};

WindowsBuild &Build()
{
    static WindowsBuild build = [] {
        WindowsBuild found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(DUNMERE_WINDOWS_BUILD, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name == "dunmere.exe" && found.program.empty()) found.program = it->path();
            if ((name == "linnox.dll" || name == "liblinnox.dll") && found.libraryFolder.empty()) {
                found.libraryFolder = it->path().parent_path();
            }
            // A wine prefix holds no build outputs.
            if (it->is_directory() && fs::exists(it->path() / "dosdevices")) {
                it.disable_recursion_pending();
            }
        }
        if (found.program.empty()) {
            found.problem = std::string("no dunmere.exe under ") + DUNMERE_WINDOWS_BUILD;
            return found;
        }
        found.prefix = std::make_unique<testsupport::WinePrefix>(WINE_TEST_PREFIX);
        found.problem = found.prefix->Problem();
        return found;
    }();
    return build;
}

std::vector<std::string> Environment()
{
    std::vector<std::string> environment = Build().prefix->Environment();
    environment.push_back("WINEPATH=" + Build().libraryFolder.string());
    return environment;
}

}  // namespace

std::string WindowsProgramProblem()
{
    return Build().problem;
}

const testsupport::WinePrefix &WindowsPrefix()
{
    return *Build().prefix;
}

ProgramOnPort WindowsDunmereOnPort(int port)
{
    ProgramOnPort program;
    program.command = {"wine", Build().program.string()};
    program.environment = Environment();
    program.port = port;
    program.portLink = WindowsPrefix().PortLink(port).string();
    return program;
}

testsupport::ChildCommand WindowsDunmere(const std::vector<std::string> &args)
{
    testsupport::ChildCommand command = WindowsPrefix().Command(Build().program, args);
    command.environment = Environment();
    return command;
}

}  // namespace reliability
