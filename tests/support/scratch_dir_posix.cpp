/*
 * Builds base/prefix-XXXXXX; POSIX mkdtemp overwrites the six X's in place and creates the
 * directory, or returns null.
 */
#include <stdlib.h>

#include "scratch_dir.h"

namespace testsupport {

std::filesystem::path MakeUniqueDirectory(const std::filesystem::path &base,
                                          const std::string &prefix)
{
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace testsupport
