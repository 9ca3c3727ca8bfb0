// The recorder's log files on Windows: appended to, never through a
// reparse point (a symbolic link) or into anything but a regular file, and
// named in the C locale.
#include "log_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using linnox::dlog::FormatUtcName;
using linnox::dlog::OpenAppending;

// A fresh folder under the system's temporary folder, removed with its files.
class ScratchFolder {
   public:
    // The folder name carries the process id, so two test processes running at once use separate
    // folders; a failed CreateDirectoryA is not checked here.
    ScratchFolder()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "linnox-log-file-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // Only the three file names and the "folder" subfolder that the tests make are removed;
    // RemoveDirectoryA removes only an empty folder, so anything else left behind keeps the
    // scratch folder in place. Deleting "link.bin" removes the link, not its target.
    ~ScratchFolder()
    {
        for (const char *name : {"log.bin", "link.bin", "target.bin"}) {
            DeleteFileA(In(name).c_str());
        }
        RemoveDirectoryA(In("folder").c_str());
        RemoveDirectoryA(path_.c_str());
    }
    std::string In(const char *name) const { return path_ + "\\" + name; }

   private:
    std::string path_;
};

// Reads in binary so no line-end translation changes the bytes; a file that cannot be opened gives
// an empty string.
std::string Contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each call opens and closes the file, so a second call tests reopening an existing file. A failed
// ASSERT here returns from Append only, not from the calling test.
void Append(const std::string &path, const char *text)
{
    std::FILE *file = OpenAppending(path.c_str());
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text, file);
    std::fclose(file);
}

// An opening that truncated instead of appending would leave only "second".
TEST(LogFile, WhatAnEarlierRecordingLeftStays)
{
    const ScratchFolder folder;
    Append(folder.In("log.bin"), "first ");
    Append(folder.In("log.bin"), "second");
    EXPECT_EQ(Contents(folder.In("log.bin")), "first second");
}

TEST(LogFile, AFolderIsRefused)
{
    const ScratchFolder folder;
    ASSERT_NE(CreateDirectoryA(folder.In("folder").c_str(), nullptr), 0);
    // errno is cleared first so that the check below sees only a value set by the refused opening.
    errno = 0;
    EXPECT_EQ(OpenAppending(folder.In("folder").c_str()), nullptr);
    EXPECT_NE(errno, 0);
}

TEST(LogFile, ASymbolicLinkIsRefusedAndItsTargetLeftAlone)
{
    const ScratchFolder folder;
    Append(folder.In("target.bin"), "kept");
    // Passed as its number; with this flag the link can be made without the privilege when
    // developer mode is on.
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (CreateSymbolicLinkA(folder.In("link.bin").c_str(), folder.In("target.bin").c_str(),
                            unprivileged) == 0) {
        GTEST_SKIP() << "cannot make a symbolic link here (error " << GetLastError()
                     << "): Windows asks for developer mode or the privilege";
    }
    // Wine limit: wine's CreateSymbolicLink reports success and makes nothing.
    const DWORD attributes = GetFileAttributesA(folder.In("link.bin").c_str());
    // A real symbolic link carries the reparse point attribute; a missing file or a plain file
    // means nothing was made.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "the symbolic link was not made (wine makes none)";
    }
    EXPECT_EQ(OpenAppending(folder.In("link.bin").c_str()), nullptr);
    // "kept" unchanged shows the opening neither followed the link nor truncated or appended to
    // the target.
    EXPECT_EQ(Contents(folder.In("target.bin")), "kept");
}

TEST(LogFile, NamesAreTheSameWhateverTheProgramsLocale)
{
    const char *const pattern = "dlog_%Y%m%d_%H%M%S_%b_%a.bin";
    // 86400 * 31 = 2678400 seconds is 31 days after 1 January, so 1 February; 3661 adds 1 hour, 1
    // minute and 1 second.
    const std::int64_t seconds = 86400 * 31 + 3661;  // 1970-02-01 01:01:01, a Sunday
    char name[128];
    ASSERT_TRUE(FormatUtcName(name, sizeof name, pattern, seconds));
    EXPECT_STREQ(name, "dlog_19700201_010101_Feb_Sun.bin");
    // Both the Windows-style and the tag-style locale name are tried, since runtimes accept
    // different forms.
    if (std::setlocale(LC_ALL, "French_France.1252") == nullptr &&
        std::setlocale(LC_ALL, "fr-FR") == nullptr) {
        GTEST_SKIP() << "no French locale to compare with";
    }
    ASSERT_TRUE(FormatUtcName(name, sizeof name, pattern, seconds));
    // The C locale is restored before the check so that later tests in the process run in it.
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(name, "dlog_19700201_010101_Feb_Sun.bin");
}

}  // namespace
