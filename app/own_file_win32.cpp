/*
 * Implements OwnFile and its helpers with wide-path Win32 calls. CreateFileW opens or creates the
 * name itself, FILE_FLAG_OPEN_REPARSE_POINT keeps a link from being followed, and Refusal then
 * checks the handle's type, attributes and link count. The HANDLE is stored in the intptr_t
 * handle_ and turned back by AsHandle. System error codes become text through SystemText. The
 * userOnly argument is not used here.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "own_file.h"

namespace {

std::string SystemText(DWORD error)
{
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // System texts end in a period and CR LF; these are stripped so the text fits into the
    // callers' sentences. When no text is found, the result is "system error" and the number.
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        --length;
    }
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
}

HANDLE AsHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Why an opened file is not this program's to write; empty when it is. The
// link itself was opened (FILE_FLAG_OPEN_REPARSE_POINT), never its target.
std::string Refusal(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    // The file type separates disk files from pipes and character devices, as S_ISREG does on
    // POSIX, and is checked first.
    if (GetFileType(file) != FILE_TYPE_DISK) return "it is not a regular file";
    if (!GetFileInformationByHandle(file, &info)) return SystemText(GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "it is a symbolic link or junction, which is not followed";
    }
    // The counterpart of st_nlink: more than one name for the same file.
    if (info.nNumberOfLinks > 1) {
        return "it has more than one link (a hard link), which is not followed";
    }
    return {};
}

}  // namespace

Place PlaceAt(const std::filesystem::path &path)
{
    // The attributes are those of the name itself; a junction has both the reparse and the folder
    // bit, and the reparse test comes first, so it counts as Link. Anything else that exists,
    // devices included, counts as File.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Place::Nothing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Place::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Place::Folder;
    return Place::File;
}

OwnFile::OwnFile(const std::filesystem::path &path, Mode mode, bool)
{
    // Appending through FILE_APPEND_DATA puts every write at the end, as
    // O_APPEND does. The folder's own permissions keep the file the user's.
    const DWORD access = mode == Mode::Append ? FILE_APPEND_DATA : GENERIC_WRITE;
    // OPEN_ALWAYS never truncates, so Write mode empties the file only through Truncate. The share
    // flags let other programs keep reading and writing it meanwhile.
    const HANDLE file =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The error is read once, before SystemText can overwrite it.
        const DWORD error = GetLastError();
        denied_ = error == ERROR_ACCESS_DENIED;
        folderMissing_ = error == ERROR_PATH_NOT_FOUND;
        why_ = SystemText(error);
        return;
    }
    why_ = Refusal(file);
    if (!why_.empty()) {
        CloseHandle(file);
        refused_ = true;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

OwnFile::~OwnFile()
{
    Close();
}

void OwnFile::Close()
{
    if (IsOpen()) {
        CloseHandle(AsHandle(handle_));
        handle_ = kClosed;
    }
}

bool OwnFile::Truncate()
{
    LARGE_INTEGER start{};
    // SetEndOfFile cuts the file at the file pointer, so the pointer is first moved to offset 0.
    if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(AsHandle(handle_))) {
        why_ = SystemText(GetLastError());
        return false;
    }
    return true;
}

bool OwnFile::Write(std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so the text goes in pieces of at most 1 MiB: a 3 MiB text
        // takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        if (!WriteFile(AsHandle(handle_), text.data(), chunk, &written, nullptr) || written == 0) {
            // A call that succeeds but writes 0 bytes is reported as a full disk.
            why_ = SystemText(written == 0 ? ERROR_DISK_FULL : GetLastError());
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

bool RemoveOwnFile(const std::filesystem::path &path)
{
    // A read-only file in a folder the user may change goes as on POSIX.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The attributes are cleared first, because a read-only attribute would make DeleteFileW fail.
    return DeleteFileW(path.c_str()) != 0;
}

bool MakeUserFolder(const std::filesystem::path &folder, std::string &why)
{
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        why = SystemText(GetLastError());
        return false;
    }
    return true;
}

std::filesystem::path UserStateHome()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    // Unlike the POSIX test, this needs a drive or share, e.g. C:\state; other values fall back to
    // LOCALAPPDATA, and then to the current folder, or an empty path if that cannot be read.
    if (state != nullptr && std::filesystem::path(state).is_absolute()) {
        return state;
    }
    const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr) {
        return local;
    }
    std::error_code error;
    return std::filesystem::current_path(error);
}
