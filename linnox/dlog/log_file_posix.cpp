#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "log_file.h"

namespace linnox::dlog {

namespace {

// Recording files are readable by the owner's group, as the README says; the
// umask narrows this further.
constexpr mode_t kFileMode = 0640;

// File names must not depend on the program's locale.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

}  // namespace

bool FormatUtcName(char *out, std::size_t size, const char *pattern, std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm broken{};
    if (gmtime_r(&time, &broken) == nullptr) return false;
    return strftime_l(out, size, pattern, &broken, CLocale()) != 0;
}

std::FILE *OpenAppending(const char *name)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          kFileMode);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "ab");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace linnox::dlog
