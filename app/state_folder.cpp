/*
 * Resolves and creates the per-user state folder and can make it the working folder; every failure
 * comes back as one line for the operator, and an empty string means success.
 */
#include "state_folder.h"

#include <system_error>

#include "own_file.h"

std::filesystem::path StateFolder()
{
    return UserStateHome() / "dunmere";
}

std::string MakeStateFolder()
{
    return MakePrivateFolder(StateFolder());
}

std::string MakePrivateFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (std::string why; !MakeUserFolder(folder, why)) {
        return "cannot make the folder " + folder.string() + ": " + why;
    }
    // Even when MakeUserFolder succeeds, a path that is not a directory is refused.
    if (!std::filesystem::is_directory(folder, error)) {
        return "cannot use " + folder.string() + ": it is not a folder";
    }
    return {};
}

std::string EnterStateFolder()
{
    std::string why = MakeStateFolder();
    if (!why.empty()) {
        // The suffix tells the operator that work carries on where the program was started.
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
