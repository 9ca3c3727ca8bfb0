// Reading a recorded log file: every frame is printed, and whatever is not a
// frame is reported, so a damaged or cut file is never passed as whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dlog_frame.h"
#include "frame_line.h"
#include "frame_scan.h"
#include "record.h"

namespace {

using linnox::dlog::kMessageOffset;
using linnox::dlog::kPaddingByte;
using linnox::dlog::kTagOffset;
using linnox::dlog::Scan;
using linnox::dlog::ScanResult;

struct Damage {
    std::size_t skipped = 0;  // bytes that are neither frames nor 0xFF padding
    std::size_t firstSkipped = 0;
    // Where a frame began that the file does not hold whole; npos: none.
    std::size_t openStart = std::string::npos;
    bool framesAfterOpenStart = false;
};

std::string Report(const Damage &d, std::size_t size)
{
    std::string text;
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : "; ") + part; };
    if (d.openStart != std::string::npos) {
        const std::string at = std::to_string(d.openStart);
        add(d.framesAfterOpenStart
                ? "false frame start at offset " + at + " (its length runs past the end)"
                : "the file ends inside a frame that starts at offset " + at + " (" +
                      std::to_string(size - d.openStart) + " bytes of it)");
    }
    if (d.skipped != 0) {
        add(std::to_string(d.skipped) + " bytes that are not log frames, the first at offset " +
            std::to_string(d.firstSkipped));
    }
    return text;
}

// Bytes kept ahead of the scan: more than the longest frame (a 16-bit
// payload length and its header), so that a frame is never cut by a read.
constexpr std::size_t kReadAhead = 128 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;

// The input in bounded pieces: a file of any size (or an endless device)
// never grows the process beyond the window.
class InputWindow {
   public:
    explicit InputWindow(int fd) : fd_(fd) {}
    // Tops the window up to kReadAhead bytes past `at` (dropping what lies
    // before it); false with errno set on a read error.
    bool Fill(std::size_t &at)
    {
        while (!ended_ && bytes_.size() - at < kReadAhead) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
            base_ += at;
            at = 0;
            const std::size_t old = bytes_.size();
            bytes_.resize(old + kReadPiece);
            const ssize_t n = ::read(fd_, bytes_.data() + old, kReadPiece);
            bytes_.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            ended_ = n == 0;
        }
        return true;
    }
    std::vector<std::uint8_t> &Bytes() { return bytes_; }
    bool Ended() const { return ended_; }
    std::size_t Offset(std::size_t at) const { return base_ + at; }

   private:
    int fd_;
    std::vector<std::uint8_t> bytes_;
    std::size_t base_ = 0;  // offset in the input of bytes_[0]
    bool ended_ = false;
};

}  // namespace

int ReadRecorded(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open " + path + ": " + std::strerror(errno));
    InputWindow input(fd);

    Damage damage;
    std::size_t frames = 0;
    std::size_t at = 0;
    for (;;) {
        if (!input.Fill(at)) {
            const int error = errno;
            ::close(fd);
            return Fail("cannot read " + path + ": " + std::strerror(error));
        }
        std::vector<std::uint8_t> &bytes = input.Bytes();
        if (at >= bytes.size()) break;
        std::uint8_t *frame = bytes.data() + at;
        const Scan scan = linnox::dlog::ScanFrame({frame, bytes.size() - at}, input.Ended());
        if (scan.result == ScanResult::Frame) {
            linnox::dlog::NormaliseLength(frame, scan);
            const int tag = frame[kTagOffset] << 8 | frame[kTagOffset + 1];
            const std::uint8_t *message = frame + kMessageOffset;
            if (IsWanted(message[0])) {
                const std::string line = FrameLine(tag, message);
                std::fwrite(line.data(), 1, line.size(), stdout);
            }
            ++frames;
            if (damage.openStart != std::string::npos) damage.framesAfterOpenStart = true;
            at += scan.length;
            continue;
        }
        // A frame start the file cannot complete: note it and look on one
        // byte further, for frames its bogus length would have swallowed.
        if (scan.result == ScanResult::NeedMore && damage.openStart == std::string::npos) {
            damage.openStart = input.Offset(at);
        } else if (bytes[at] != kPaddingByte && damage.openStart == std::string::npos) {
            if (damage.skipped++ == 0) damage.firstSkipped = input.Offset(at);
        }
        ++at;
    }
    ::close(fd);
    const std::size_t size = input.Offset(at);
    if (size == 0) return Fail(path + " is empty");
    const bool outputFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const int outputError = errno;
    const std::string damageText = Report(damage, size);
    std::fprintf(stderr, "linnox-dlog: %zu frames in %zu bytes%s%s\n", frames, size,
                 damageText.empty() ? "" : "; ", damageText.c_str());
    if (outputFailed) {
        return Fail(std::string("cannot write the output: ") + std::strerror(outputError));
    }
    return damageText.empty() && frames != 0 ? kExitOk : kExitFailed;
}
