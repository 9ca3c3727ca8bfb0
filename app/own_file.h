#pragma once

// The program's own text files (log.txt, the run history), written only
// where what stands at the name is a plain file of its own: never through a
// symbolic link (on Windows also no other reparse point), a hard link onto
// another name, a FIFO or a device. One implementation per platform
// (own_file_posix.cpp, own_file_win32.cpp).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// What stands at a path, a link not followed.
enum class Place { Nothing, File, Link, Folder, Other };
Place PlaceAt(const std::filesystem::path &path);

class OwnFile {
   public:
    enum class Mode { Write, Append };
    // Opens path for writing, creating it when missing (for the user alone
    // with userOnly). A FIFO without a reader fails instead of waiting.
    OwnFile(const std::filesystem::path &path, Mode mode, bool userOnly);
    ~OwnFile();
    OwnFile(const OwnFile &) = delete;
    OwnFile &operator=(const OwnFile &) = delete;

    bool IsOpen() const { return handle_ != kClosed; }
    // Why the file is not open, or why the last call failed.
    const std::string &Why() const { return why_; }
    // It opened, but is no file of the program's own: closed again.
    bool Refused() const { return refused_; }
    // The system refused access (a read-only file).
    bool Denied() const { return denied_; }
    // Its folder does not exist.
    bool FolderMissing() const { return folderMissing_; }

    bool Truncate();
    // All of text; false (Why() says) when some of it could not be written.
    bool Write(std::string_view text);

   private:
    static constexpr std::intptr_t kClosed = -1;
    void Close();

    std::intptr_t handle_ = kClosed;
    std::string why_;
    bool refused_ = false;
    bool denied_ = false;
    bool folderMissing_ = false;
};

// Removes the file at path (not a folder); false when it could not.
bool RemoveOwnFile(const std::filesystem::path &path);

// Makes folder, which must not exist yet, for the user alone; false and the
// system's reason in why when it could not (an existing one is no failure).
bool MakeUserFolder(const std::filesystem::path &folder, std::string &why);

// The user's folder for program state: $XDG_STATE_HOME when it is set and
// absolute, else the platform's own (~/.local/state on POSIX).
std::filesystem::path UserStateHome();
