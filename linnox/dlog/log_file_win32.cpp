#include <fcntl.h>
#include <io.h>
#include <locale.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "log_file.h"

namespace linnox::dlog {

namespace {

// File names must not depend on the program's locale. The system C runtime
// has no strftime for a given locale, so the calling thread works in the C
// locale for the call and gets its own back after it.
class ThreadInCLocale {
   public:
    ThreadInCLocale() : mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        if (const char *now = setlocale(LC_TIME, nullptr)) {
            std::snprintf(saved_, sizeof saved_, "%s", now);
        }
        setlocale(LC_TIME, "C");
    }
    ~ThreadInCLocale()
    {
        if (saved_[0] != '\0') setlocale(LC_TIME, saved_);
        _configthreadlocale(mode_);
    }
    ThreadInCLocale(const ThreadInCLocale &) = delete;
    ThreadInCLocale &operator=(const ThreadInCLocale &) = delete;

   private:
    int mode_;
    char saved_[128] = {};
};

// Why an opened name is not a file to append to, as an errno value; 0 when
// it is a regular file of its own.
int Refusal(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0) {
        return EINVAL;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    return 0;
}

}  // namespace

bool FormatUtcName(char *out, std::size_t size, const char *pattern, std::int64_t seconds)
{
    const auto time = static_cast<__time64_t>(seconds);
    std::tm broken{};
    if (_gmtime64_s(&broken, &time) != 0) return false;
    const ThreadInCLocale cLocale;
    return std::strftime(out, size, pattern, &broken) != 0;
}

std::FILE *OpenAppending(const char *name)
{
    // FILE_APPEND_DATA alone: every write goes to the end. The reparse point
    // itself is opened, never what it names, and then refused.
    const HANDLE file = CreateFileA(name, FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED                                     ? EACCES
                : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                                 : EIO;
        return nullptr;
    }
    if (const int refusal = Refusal(file); refusal != 0) {
        CloseHandle(file);
        errno = refusal;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE *stream = _fdopen(fd, "ab");
    if (stream == nullptr) _close(fd);
    return stream;
}

}  // namespace linnox::dlog
