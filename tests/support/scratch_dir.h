#pragma once

// A directory of the test's own under the temporary directory ($TMPDIR or
// /tmp; %TEMP% on Windows), with a name no other run shares, removed with
// everything in it at the end. Tests of programs that write to their current
// directory work in one with ScratchWorkDir.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class ScratchDir {
   public:
    // prefix: the start of the directory's name, to tell whose it is.
    explicit ScratchDir(const std::string &prefix = "dunmere-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // Empty when the directory could not be made.
    const std::filesystem::path &Path() const { return path_; }
    std::vector<std::string> FileNames() const;  // sorted

   private:
    std::filesystem::path path_;
};

// A scratch directory that is the current directory while it lives; the
// previous one is current again afterwards.
class ScratchWorkDir : public ScratchDir {
   public:
    explicit ScratchWorkDir(const std::string &prefix = "dunmere-test");
    ~ScratchWorkDir();

   private:
    std::filesystem::path previous_;
};

// Makes a directory under base whose name starts with prefix and that no
// other run shares (each platform's own way); empty when it cannot.
std::filesystem::path MakeUniqueDirectory(const std::filesystem::path &base,
                                          const std::string &prefix);

// A whole file's bytes as text; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path &file);

}  // namespace testsupport
