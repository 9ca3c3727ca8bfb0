/*
 * Checks the recorder's log files from outside. For a strftime pattern it works out the file name
 * in use at a time, confirms after opening and after each input that a regular file of that name
 * exists and has grown, and otherwise builds a message on why not. sizes_ holds the last size seen
 * for each name, current_ the file last confirmed, and start_ anchors the rotation periods. Opened
 * has to come first to set start_; AfterInput then compares each file's growth with the length of
 * the input.
 */
#include "log_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// The recorder keeps 127 characters of a pattern and of a file name.
constexpr std::size_t kNameLimit = 127;

// False when nothing exists under the name; symbolic links are left out here and reported by the
// opening in Diagnose.
bool NotRegular(const std::string &name)
{
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

// lstat is used, so a symbolic link is never taken for a file.
bool SizeOf(const std::string &name, std::uint64_t &size)
{
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// "/log" gives "/", "log" gives ".", and "a/b/log" gives "a/b".
std::string DirectoryOf(const std::string &name)
{
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

bool LogFileCheck::CheckPattern(const std::string &pattern, std::string &error)
{
    if (pattern.size() > kNameLimit) {
        error = "the file name pattern is longer than 127 characters";
        return false;
    }
    // A probe with no period and no start names the file at the current time.
    LogFileCheck probe(pattern, 0);
    if (probe.NameAt(std::time(nullptr)).empty()) {
        error = "the file name pattern gives an empty name or one longer than 127 characters";
        return false;
    }
    return true;
}

LogFileCheck::LogFileCheck(std::string pattern, std::uint32_t period)
    : pattern_(std::move(pattern)), period_(period)
{
}

std::string LogFileCheck::NameAt(std::time_t t) const
{
    // Before Opened, start_ is 0 and the name comes from t itself. With start_ 1000, period 600
    // and t 2300: 1300 / 600 = 2 whole periods, so the name is that of 2200.
    std::time_t periodStart = start_ == 0 ? t : start_;
    if (period_ > 0 && start_ != 0 && t > start_) periodStart += (t - start_) / period_ * period_;
    std::tm broken{};
    if (gmtime_r(&periodStart, &broken) == nullptr) return {};
    std::array<char, kNameLimit + 1> name{};
    // strftime gives 0 both for an empty result and for one that does not fit 127 characters plus
    // the zero, so either case yields an empty name.
    const std::size_t n = std::strftime(name.data(), name.size(), pattern_.c_str(), &broken);
    return std::string(name.data(), n);
}

std::string LogFileCheck::Diagnose(const std::string &name, bool creating) const
{
    if (creating) {
        if (NotRegular(name)) return kNotRegular;
        // Try what the recorder tried, for the reason it failed.
        const int fd =
            ::open(name.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0640);
        if (fd < 0) return std::strerror(errno);
        ::close(fd);
        // The opening succeeded, so no error is left to report.
        return "the recorder could not create it";
    }
    struct statvfs fs {};
    // f_bavail of 0 means no blocks are left for unprivileged writes.
    if (::statvfs(DirectoryOf(name).c_str(), &fs) == 0 && fs.f_bavail == 0) {
        return std::strerror(ENOSPC);
    }
    struct rlimit limit {};
    std::uint64_t size = 0;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        SizeOf(name, size) && size + 6 * 1024 > limit.rlim_cur) {
        return std::strerror(EFBIG);
    }
    if (!SizeOf(name, size)) return "the file is gone";
    return "a write failed";
}

bool LogFileCheck::Opened(std::time_t before, std::time_t after, std::string &error)
{
    // The names at the times before and after the opening are both tried, since a period boundary
    // may fall between them.
    for (const std::time_t t : {before, after}) {
        start_ = t;
        const std::string name = NameAt(t);
        std::uint64_t size = 0;
        if (SizeOf(name, size)) {
            sizes_[name] = size;
            current_ = name;
            return true;
        }
    }
    // On failure, start_ and the reported name are those of the earlier time.
    start_ = before;
    const std::string name = NameAt(before);
    error = "cannot write log file " + name + ": " + Diagnose(name, true);
    return false;
}

bool LogFileCheck::NotRegularInPlace(std::time_t before) const
{
    return NotRegular(NameAt(before));
}

bool LogFileCheck::AfterInput(std::size_t length, std::time_t before, std::time_t after,
                              std::string &error)
{
    if (length == 0) return true;
    std::string last;
    // The candidates are the file last confirmed and the names at both times; a name equal to the
    // one just checked is skipped.
    for (const std::string &name : {current_, NameAt(before), NameAt(after)}) {
        if (name == last) continue;
        last = name;
        std::uint64_t size = 0;
        if (!SizeOf(name, size)) continue;
        // A name not seen before starts at 0, so a new file is confirmed once its whole size
        // reaches length.
        auto [at, fresh] = sizes_.try_emplace(name, 0);
        // Last size 100 and length 20: a size of 120 confirms the file and adds 20 to written_.
        if (size >= at->second + length) {
            written_ += size - at->second;
            at->second = size;
            current_ = name;
            return true;
        }
        (void)fresh;
    }
    const std::string name = NameAt(after);
    std::uint64_t size = 0;
    // Diagnose looks for a creation problem when no regular file of that name exists, otherwise
    // for a failed write.
    error = "cannot write log file " + name + ": " + Diagnose(name, !SizeOf(name, size));
    return false;
}
