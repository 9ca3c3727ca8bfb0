#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "run_history.h"

namespace {

constexpr const char *kLogFileName = "log.txt";
// O_NONBLOCK: a FIFO named log.txt without a reader fails instead of hanging.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kLogMode = 0644;

// Why an opened log.txt is not this program's to write; empty when it is. A
// hard link would make the log overwrite another name's file, a FIFO or
// device would pass the lines elsewhere.
std::string Refusal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_nlink > 1) return "it has more than one link (a hard link), which is not followed";
    return {};
}

struct OpenedLog {
    int fd = -1;
    int error = 0;         // errno of a failed open
    std::string why;       // fd < 0: why it is not written
    bool refused = false;  // it opened, but is no log of this program's
};

OpenedLog OpenLog(int flags)
{
    OpenedLog log;
    log.fd = ::open(kLogFileName, kOpenFlags | flags, kLogMode);
    if (log.fd < 0) {
        log.error = errno;
        log.why = std::strerror(log.error);
        return log;
    }
    log.why = Refusal(log.fd);
    if (!log.why.empty()) {
        ::close(log.fd);
        log.fd = -1;
        log.refused = true;
    }
    return log;
}

// What stands at log.txt's place: 0 nothing, else its st_mode.
mode_t PlaceHolds()
{
    struct stat st {};
    return ::lstat(kLogFileName, &st) == 0 ? st.st_mode : 0;
}

// The first write this run lost: reported once, by whoever takes it. A log
// that could not be started at all was reported then, and loses every line.
struct LostLines {
    std::mutex lock;
    bool noted = false;  // guarded by lock
    std::string why;     // guarded by lock; empty once told
};

LostLines &Lost()
{
    static LostLines lost;
    return lost;
}

void NoteLostLine(const std::string &why)
{
    LostLines &lost = Lost();
    const std::lock_guard<std::mutex> guard(lost.lock);
    if (!lost.noted) {
        lost.noted = true;
        lost.why = why;
    }
}

std::string WhereTheLogIs()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(kLogFileName) : (folder / kLogFileName).string();
}

std::atomic<RunHistory *> &History()
{
    static std::atomic<RunHistory *> history{nullptr};
    return history;
}

}  // namespace

std::string LogFilePath()
{
    return WhereTheLogIs();
}

void FeedLogLinesTo(RunHistory *history)
{
    History().store(history);
}

std::string ResetLogFile()
{
    {
        LostLines &lost = Lost();
        const std::lock_guard<std::mutex> guard(lost.lock);
        lost.noted = false;
        lost.why.clear();
    }
    // Emptied only once it is known to be a log of its own (not through a
    // hard link onto another file).
    OpenedLog log = OpenLog(0);
    if (log.error == EACCES && !S_ISLNK(PlaceHolds()) && ::unlink(kLogFileName) == 0) {
        log = OpenLog(0);  // a read-only log.txt in a writable folder
    }
    if (log.fd >= 0 && ::ftruncate(log.fd, 0) != 0) {
        log.why = std::strerror(errno);
        ::close(log.fd);
        log.fd = -1;
    }
    if (log.fd >= 0) {
        ::close(log.fd);
        return {};
    }
    std::string why = log.why;
    NoteLostLine({});  // told here, with the reason
    const std::string where = WhereTheLogIs();
    const mode_t there = PlaceHolds();
    if (S_ISLNK(there)) {
        return "cannot write the log " + where +
               ": it is a symbolic link, which is not followed; this run is not logged";
    }
    if (S_ISDIR(there)) {
        why = "it is a folder";
    } else if (there != 0 && !S_ISREG(there)) {
        why = "it is not a regular file";
    }
    std::string line = "cannot write the log " + where + ": " + why + "; this run is not logged";
    // A plain file left as it was (no write permission) holds an older log.
    if (S_ISREG(there) && !log.refused) {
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
    if (RunHistory *history = History().load(); history != nullptr) {
        history->AddLines(text);
    }
    const OpenedLog log = OpenLog(O_APPEND);
    const int fd = log.fd;
    if (fd < 0) {
        NoteLostLine(log.why);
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
            NoteLostLine(std::strerror(n < 0 ? errno : ENOSPC));
            break;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string TakeLogWriteProblem()
{
    LostLines &lost = Lost();
    const std::lock_guard<std::mutex> guard(lost.lock);
    if (lost.why.empty()) {
        return {};
    }
    const std::string why = std::move(lost.why);
    lost.why.clear();  // told once; lost.noted stays set
    return "cannot write the log " + WhereTheLogIs() + ": " + why +
           "; lines of this run are missing from it";
}
