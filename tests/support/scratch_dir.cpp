/*
 * Makes a uniquely named directory under the system temporary directory, or under /tmp when that
 * cannot be found, when a ScratchDir is built, and deletes it with all its contents when the
 * object goes. ScratchWorkDir also makes that directory the current one and switches back
 * afterwards. Each platform's MakeUniqueDirectory picks the name.
 */
#include "scratch_dir.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace testsupport {

ScratchDir::ScratchDir(const std::string &prefix)
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    path_ = MakeUniqueDirectory(base, prefix);
}

ScratchDir::~ScratchDir()
{
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::FileNames() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator yields entries in no set order, so the names are sorted for stable
    // comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

ScratchWorkDir::ScratchWorkDir(const std::string &prefix)
    : ScratchDir(prefix), previous_(std::filesystem::current_path())
{
    std::filesystem::current_path(Path());
}

ScratchWorkDir::~ScratchWorkDir()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::string ReadFileText(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace testsupport
