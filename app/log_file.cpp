#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr const char *kLogFileName = "log.txt";
// O_NONBLOCK: a FIFO named log.txt without a reader fails instead of hanging.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLogMode = 0644;

int OpenFresh()
{
    return ::open(kLogFileName, kOpenFlags | O_TRUNC, kLogMode);
}

bool IsSymbolicLink()
{
    struct stat st {};
    return ::lstat(kLogFileName, &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists()
{
    struct stat st {};
    return ::lstat(kLogFileName, &st) == 0;
}

std::string WhereTheLogIs()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(kLogFileName) : (folder / kLogFileName).string();
}

}  // namespace

std::string ResetLogFile()
{
    int fd = OpenFresh();
    int why = errno;
    if (fd < 0 && why == EACCES && !IsSymbolicLink() && ::unlink(kLogFileName) == 0) {
        fd = OpenFresh();  // a read-only log.txt in a writable folder
        why = errno;
    }
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const std::string where = WhereTheLogIs();
    if (IsSymbolicLink()) {
        return "cannot write the log " + where +
               ": it is a symbolic link, which is not followed; this run is not logged";
    }
    std::string line =
        "cannot write the log " + where + ": " + std::strerror(why) + "; this run is not logged";
    if (Exists()) {
        line += ", and the log.txt there is from an earlier run";
    }
    return line;
}

void LogToFile(const char *format, ...)
{
    char text[2000];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0) {
        return;
    }
    const int fd = ::open(kLogFileName, kOpenFlags | O_APPEND, kLogMode);
    if (fd < 0) {
        return;
    }
    std::size_t left = std::strlen(text);
    const char *at = text;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}
