#include "state_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

std::filesystem::path StateHome()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".local" / "state";
}

}  // namespace

std::filesystem::path StateFolder()
{
    return StateHome() / "dunmere";
}

std::string MakeStateFolder()
{
    return MakePrivateFolder(StateFolder());
}

std::string MakePrivateFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot make the folder " + folder.string() + ": " + std::strerror(errno);
    }
    if (!std::filesystem::is_directory(folder, error)) {
        return "cannot use " + folder.string() + ": it is not a folder";
    }
    return {};
}

std::string EnterStateFolder()
{
    std::string why = MakeStateFolder();
    if (!why.empty()) {
        return why + "; working in the current folder";
    }
    std::error_code error;
    std::filesystem::current_path(StateFolder(), error);
    if (error) {
        return "cannot work in " + StateFolder().string() + ": " + error.message() +
               "; working in the current folder";
    }
    return {};
}
