/*
 * Implements OwnFile and its helpers with POSIX calls. open refuses a symbolic link at the last
 * path component through O_NOFOLLOW, and Refusal then checks the opened descriptor, so the check
 * and the writes concern the same file. The descriptor is kept in the intptr_t handle_ and closed
 * by the destructor. Each failure leaves strerror's text in why_, and a failed open also sets
 * denied_ and folderMissing_ from errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "own_file.h"

namespace {

// O_NONBLOCK: a FIFO without a reader fails instead of hanging.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Why an opened file is not this program's to write; empty when it is. A
// hard link would make the program overwrite another name's file, a FIFO or
// device would pass the lines elsewhere.
std::string Refusal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    // st_nlink counts the names of one inode; a file the program has just created has exactly 1.
    if (st.st_nlink > 1) return "it has more than one link (a hard link), which is not followed";
    return {};
}

}  // namespace

// lstat looks at the name itself, so a link reports Link and not its target's kind; any lstat
// failure, not only a missing name, counts as Nothing.
Place PlaceAt(const std::filesystem::path &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Place::Nothing;
    if (S_ISLNK(st.st_mode)) return Place::Link;
    if (S_ISDIR(st.st_mode)) return Place::Folder;
    return S_ISREG(st.st_mode) ? Place::File : Place::Other;
}

OwnFile::OwnFile(const std::filesystem::path &path, Mode mode, bool userOnly)
{
    // No O_TRUNC: Write mode keeps an existing file's contents, and only Truncate empties it.
    const int flags = kOpenFlags | (mode == Mode::Append ? O_APPEND : 0);
    // The mode applies only when O_CREAT makes the file, and the umask can narrow it further; an
    // existing file keeps its permissions.
    const int fd = ::open(path.c_str(), flags, userOnly ? 0600 : 0644);
    if (fd < 0) {
        // errno is read before strerror can change it; EACCES lets the caller try removing a
        // read-only file, and ENOENT means a missing folder.
        denied_ = errno == EACCES;
        folderMissing_ = errno == ENOENT;
        why_ = std::strerror(errno);
        return;
    }
    // Checked on the descriptor rather than the path, so a name swapped after open cannot pass.
    why_ = Refusal(fd);
    if (!why_.empty()) {
        ::close(fd);
        refused_ = true;
        return;
    }
    handle_ = fd;
}

OwnFile::~OwnFile()
{
    Close();
}

void OwnFile::Close()
{
    if (IsOpen()) {
        ::close(static_cast<int>(handle_));
        handle_ = kClosed;
    }
}

bool OwnFile::Truncate()
{
    if (::ftruncate(static_cast<int>(handle_), 0) != 0) {
        why_ = std::strerror(errno);
        return false;
    }
    return true;
}

bool OwnFile::Write(std::string_view text)
{
    // write may take only part of the text, e.g. 1500 of 2000 bytes, and the loop sends the rest.
    // With SIGXFSZ ignored, a file size limit shows up here as an error instead of a signal.
    while (!text.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes 0 bytes while text is left is reported as ENOSPC.
            why_ = std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RemoveOwnFile(const std::filesystem::path &path)
{
    return ::unlink(path.c_str()) == 0;
}

bool MakeUserFolder(const std::filesystem::path &folder, std::string &why)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

std::filesystem::path UserStateHome()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    // Only an absolute value (a leading slash) counts; a relative one falls back to HOME.
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".local" / "state";
}
