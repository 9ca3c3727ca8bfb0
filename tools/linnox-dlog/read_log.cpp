// Reading a recorded log file: every frame is printed, and whatever is not a
// frame is reported, so a damaged or cut file is never passed as whole.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame_line.h"
#include "frame_scan.h"
#include "record.h"

namespace {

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

}  // namespace

int ReadRecorded(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) return Fail("cannot read " + path + ": " + std::strerror(errno));
    if (bytes.empty()) return Fail(path + " is empty");

    Damage damage;
    std::size_t frames = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint8_t *frame = bytes.data() + at;
        const Scan scan = linnox::dlog::ScanFrame({frame, bytes.size() - at}, true);
        if (scan.result == ScanResult::Frame) {
            linnox::dlog::NormaliseLength(frame, scan);
            const int tag = frame[4] << 8 | frame[5];
            if (IsWanted(frame[6])) {
                const std::string line = FrameLine(tag, frame + 6);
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
            damage.openStart = at;
        } else if (bytes[at] != 0xFF && damage.openStart == std::string::npos) {
            if (damage.skipped++ == 0) damage.firstSkipped = at;
        }
        ++at;
    }
    const bool outputFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const int outputError = errno;
    const std::string damageText = Report(damage, bytes.size());
    std::fprintf(stderr, "linnox-dlog: %zu frames in %zu bytes%s%s\n", frames, bytes.size(),
                 damageText.empty() ? "" : "; ", damageText.c_str());
    if (outputFailed) {
        return Fail(std::string("cannot write the output: ") + std::strerror(outputError));
    }
    return damageText.empty() && frames != 0 ? kExitOk : kExitFailed;
}
