/*
 * Runs one whole upgrade. It starts lbtsim on a port link in a scratch directory and runs dunmere
 * against that link with a time limit. It then stops the simulator and collects dunmere's log, the
 * simulator's JSON report and, when compareFlash is set, a flash dump checked against the firmware
 * built into the program. When setup.program is set, it supplies the link, port, command and
 * environment. The result also carries the time from the last BOOT to dunmere's exit.
 */
#include "whole_run.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "firmware.h"
#include "image.h"
#include "support/lbtsim_process.h"
#include "support/scratch_dir.h"

namespace reliability {

namespace {

// Lays each image record over a copy of the dump, so bytes the image does not cover must only
// match themselves. Returns the first differing offset in hex, or an empty string when every byte
// matches.
std::string CompareWithImage(const std::string &flash, const FirmwareImage *image)
{
    if (flash.empty()) return "no flash dump";
    // The image as the flash should hold it: later records win.
    std::string expected = flash;
    std::size_t offset = 0;
    ImgRecord record{};
    while (Img_NextRecord(image, &offset, &record)) {
        // The sum is taken in 64 bits, so address plus length cannot wrap; a record at 0x7FF000 of
        // 0x2000 bytes on a 0x800000-byte dump ends at 0x801000 and is refused.
        if (std::uint64_t{record.address} + record.length > expected.size()) {
            return "image record beyond the flash";
        }
        std::copy(record.data, record.data + record.length, expected.begin() + record.address);
    }
    const auto diff = std::mismatch(flash.begin(), flash.end(), expected.begin());
    if (diff.first == flash.end()) return {};
    std::ostringstream where;
    where << "flash differs from the image at 0x" << std::hex << (diff.first - flash.begin());
    return where.str();
}

}  // namespace

WholeRunResult RunWholeUpgrade(const WholeRun &setup)
{
    WholeRunResult result;
    testsupport::ScratchDir dir("dunmere-rel");
    const std::filesystem::path link =
        setup.program ? std::filesystem::path(setup.program->portLink) : dir.Path() / "ttyLBT";
    const auto report = dir.Path() / "report.json";
    const auto dump = dir.Path() / "flash.bin";
    std::vector<std::string> simOptions;
    // The dump option goes ahead of the caller's simulator options.
    if (setup.compareFlash) simOptions = {"--dump", dump.string()};
    simOptions.insert(simOptions.end(), setup.simOptions.begin(), setup.simOptions.end());
    testsupport::LbtsimProcess sim(setup.simBinary.empty() ? LBTSIM_BINARY : setup.simBinary,
                                   simOptions, report, link);
    result.simStarted = sim.Started();
    if (!result.simStarted) return result;
    testsupport::ChildCommand dunmere;
    const int port = setup.program ? setup.program->port : 1;
    dunmere.argv =
        setup.program ? setup.program->command : std::vector<std::string>{DUNMERE_BINARY};
    dunmere.argv.insert(dunmere.argv.end(), {"-a", "-p", std::to_string(port)});
    if (setup.baud) {
        dunmere.argv.push_back("-b");
        dunmere.argv.push_back(std::to_string(*setup.baud));
    }
    if (setup.dpl) {
        dunmere.argv.push_back("-d");
        dunmere.argv.push_back(DUNMERE_ACCESS_CODE);
    }
    // The fixed environment points COM1 at the link, which matches the default port 1; a given
    // program's environment replaces it whole.
    dunmere.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/tmp", "LINNOX_COM1=" + link.string()};
    if (setup.program) dunmere.environment = setup.program->environment;
    dunmere.directory = dir.Path();
    dunmere.in = dunmere.out = dunmere.err = testsupport::Stream::Null;
    if (setup.captureOutput) dunmere.out = testsupport::Stream::Capture;
    result.run = testsupport::Run(dunmere, setup.killAfterSeconds);
    sim.Stop();
    result.log = testsupport::ReadFileText(dir.Path() / "log.txt");
    result.report = ParseSimReport(testsupport::ReadFileText(report));
    if (setup.compareFlash) {
        result.flashMismatch = FlashMismatch(testsupport::ReadFileText(dump));
    }
    // Only when the report holds a BOOT. Both times are taken as microseconds on the same clock:
    // an exit at 3,500,000 us and a BOOT at 1,000,000 us give 2.5 s.
    if (result.report.lastBootUs >= 0) {
        const auto exited = std::chrono::duration_cast<std::chrono::microseconds>(
                                result.run.endedAt.time_since_epoch())
                                .count();
        result.bootToExitSeconds = static_cast<double>(exited - result.report.lastBootUs) * 1e-6;
    }
    return result;
}

// Checks a dump against the firmware built into the program, which is the same check
// RunWholeUpgrade makes when compareFlash is set.
std::string FlashMismatch(const std::string &flash)
{
    return CompareWithImage(flash, Firmware_BuiltIn());
}

}  // namespace reliability
