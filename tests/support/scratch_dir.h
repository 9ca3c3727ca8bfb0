#pragma once

// A directory of the test's own under $TMPDIR (or /tmp), with a name no other
// run shares, removed with everything in it at the end. Tests of programs that
// write to their current directory work in one with ScratchWorkDir.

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

// A whole file's bytes as text; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path &file);

}  // namespace testsupport
