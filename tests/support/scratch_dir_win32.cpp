#include <windows.h>

#include <random>

#include "scratch_dir.h"

namespace testsupport {

std::filesystem::path MakeUniqueDirectory(const std::filesystem::path &base,
                                          const std::string &prefix)
{
    // CreateDirectoryW fails on a name that exists: a fresh random name is
    // tried until one is made.
    std::random_device seed;
    std::mt19937_64 random(seed() ^ GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            base / (prefix + "-" + std::to_string(random() % 1000000000));
        if (CreateDirectoryW(path.c_str(), nullptr) != 0) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

}  // namespace testsupport
