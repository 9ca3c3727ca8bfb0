// Whole upgrades: `dunmere -a` (without a display, so on the offscreen
// platform) against lbtsim on a pseudo-terminal, on both transports, and the
// exit codes of a silent device, a device without IMEI and a device failing
// mid-run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "app_settings.h"
#include "support/child_process.h"
#include "support/lbtsim_process.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "upgrade_result.h"

namespace {

std::string AccessCode()
{
    return {static_cast<char>(kAccessCodeStored[0]), static_cast<char>(kAccessCodeStored[1] - 1)};
}

// Runs dunmere -a on port 2 mapped to slavePath; returns the exit status.
// Its standard output goes to "summary.txt" in directory.
int UpgradeOn(const std::string &slavePath, const std::vector<std::string> &extraArgs,
              const testsupport::ScratchWorkDir &directory,
              const std::vector<std::string> &extraEnv = {})
{
    testsupport::ChildCommand command;
    command.argv = {DUNMERE_BINARY, "-a", "-p", "2"};
    command.argv.insert(command.argv.end(), extraArgs.begin(), extraArgs.end());
    // No display: automatic mode must run all the same.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                            "LINNOX_COM2=" + slavePath};
    environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
    command.environment = environment;
    command.directory = directory.Path();
    command.out = testsupport::Stream::File;
    command.outputFile = directory.Path() / "summary.txt";
    command.err = testsupport::Stream::Capture;
    const testsupport::RunResult result = testsupport::Run(command, 120);
    EXPECT_FALSE(result.timedOut) << "dunmere did not end in time";
    return result.status;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The one summary line on standard output: its figures agree with each other
// and with the 115200 baud the run used. Programmed bytes are those of
// sectors whose write the device confirmed.
void ExpectSummary(const testsupport::ScratchWorkDir &directory, UpgradeResult result,
                   const std::string &text, bool bytesProgrammed)
{
    const std::string summary = testsupport::ReadFileText(directory.Path() / "summary.txt");
    const std::regex form(
        "result (\\d+) \\((.*)\\): (\\d+) of (\\d+) bytes programmed \\((\\d+)%\\) in "
        "([0-9.]+) s, (\\d+) bytes/s at 115200 baud\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(summary, m, form)) << summary;
    EXPECT_EQ(std::stoi(m[1]), ExitStatusOf(result));
    EXPECT_EQ(m[2], text);
    const double bytes = std::stod(m[3]);
    const double total = std::stod(m[4]);
    const int percent = std::stoi(m[5]);
    const double seconds = std::stod(m[6]);
    const double rate = std::stod(m[7]);
    EXPECT_EQ(bytes > 0, bytesProgrammed) << summary;
    EXPECT_LE(bytes, total) << summary;
    EXPECT_EQ(percent, total > 0 ? static_cast<int>(100.0 * bytes / total) : 0) << summary;
    EXPECT_EQ(percent == 100, result == UpgradeResult::Success) << summary;
    EXPECT_GT(seconds, 0.0) << summary;
    // The printed seconds are rounded to a tenth, the rate to a byte.
    EXPECT_NEAR(rate, bytes / seconds, bytes / seconds * 0.05 / seconds + 1) << summary;
    EXPECT_FALSE(Contains(testsupport::ReadFileText(directory.Path() / "log.txt"), "result "));
}

void ExpectSuccessfulUpgrade(const std::vector<std::string> &simOptions,
                             const std::vector<std::string> &dunmereArgs)
{
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, simOptions);
    ASSERT_FALSE(sim.SlavePath().empty());
    testsupport::ScratchWorkDir directory;
    EXPECT_EQ(UpgradeOn(sim.SlavePath(), dunmereArgs, directory),
              ExitStatusOf(UpgradeResult::Success));
    const std::string log = testsupport::ReadFileText(directory.Path() / "log.txt");
    EXPECT_TRUE(Contains(log, "Connection to LBT is OK")) << log;
    EXPECT_TRUE(Contains(log, "-----[ Started Programming ]-----")) << log;
    EXPECT_TRUE(Contains(log, "LBT booted.")) << log;
    EXPECT_TRUE(Contains(log, "-----[ Finished Programming ]-----")) << log;
    EXPECT_FALSE(Contains(log, "***")) << log;
    ExpectSummary(directory, UpgradeResult::Success, "Upgrade successful", true);
}

// A device whose programmer already runs: not a single failure line.
TEST(EndToEnd, DirectTransportUpgradeSucceeds)
{
    ExpectSuccessfulUpgrade({"--transport", "direct", "--start-in-programmer"}, {});
}

TEST(EndToEnd, DplTransportUpgradeSucceeds)
{
    ExpectSuccessfulUpgrade({"--transport", "dpl", "--start-in-programmer"}, {"-d", AccessCode()});
}

// A device in its normal firmware: the check finds its AT rate, reads the
// IMEI and switches it to the programmer.
TEST(EndToEnd, DeviceInNormalFirmwareIsSwitchedAndUpgraded)
{
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {});
    ASSERT_FALSE(sim.SlavePath().empty());
    testsupport::ScratchWorkDir directory;
    EXPECT_EQ(UpgradeOn(sim.SlavePath(), {}, directory), ExitStatusOf(UpgradeResult::Success));
    const std::string log = testsupport::ReadFileText(directory.Path() / "log.txt");
    EXPECT_TRUE(Contains(log, "IMEI=356938035643809")) << log;
    EXPECT_TRUE(Contains(log, "-----[ Finished Programming ]-----")) << log;
}

TEST(EndToEnd, FailuresBecomeExitCodes)
{
    struct Case {
        const char *name;
        std::vector<std::string> simOptions;
        UpgradeResult result;
        std::string summary;
        bool bytesProgrammed;
    };
    const Case cases[] = {
        {"no IMEI",
         {"--no-imei"},
         UpgradeResult::NoValidImei,
         "This programmer only programs LBT devices. Your IMEI indicates that the device is not "
         "one of these.",
         false},
        {"bad checksum mid-run",
         {"--bad-checksum", "1"},
         UpgradeResult::ProgrammingFailed,
         "Programming failed",
         true},
        // The first sector's write failed: nothing is programmed, although
        // its bytes went to the device's buffer.
        {"bad checksum on the first sector",
         {"--bad-checksum", "0"},
         UpgradeResult::ProgrammingFailed,
         "Programming failed",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LbtsimProcess sim(LBTSIM_BINARY, c.simOptions);
        ASSERT_FALSE(sim.SlavePath().empty());
        testsupport::ScratchWorkDir directory;
        EXPECT_EQ(UpgradeOn(sim.SlavePath(), {}, directory), ExitStatusOf(c.result));
        const std::string log = testsupport::ReadFileText(directory.Path() / "log.txt");
        EXPECT_TRUE(Contains(log, "***")) << log;
        EXPECT_FALSE(Contains(log, "LBT booted.")) << log;
        ExpectSummary(directory, c.result, c.summary, c.bytesProgrammed);
    }
}

TEST(EndToEnd, SilentDeviceExits3)
{
    testsupport::PtyPair silent;  // nobody answers on the other side
    ASSERT_TRUE(silent.ok());
    testsupport::ScratchWorkDir directory;
    EXPECT_EQ(UpgradeOn(silent.slavePath(), {}, directory), ExitStatusOf(UpgradeResult::NoAnswer));
    const std::string log = testsupport::ReadFileText(directory.Path() / "log.txt");
    EXPECT_TRUE(Contains(log, "*** Initial ping fails ***")) << log;
}

TEST(EndToEnd, WireTraceNeverHoldsUpTheRun)
{
    // LINNOX_TRACE naming a FIFO: without a reader, the trace's opening
    // waited for one at the first port opening; with a reader that stopped
    // reading (its FIFO full), every traced write waited under Com_Write.
    // The device reports a hardware ID the table lacks: status 5 right after
    // the check, which is port I/O enough.
    for (const bool stalledReader : {false, true}) {
        SCOPED_TRACE(stalledReader ? "reader that stopped reading" : "no reader");
        testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--start-in-programmer", "--hwid", "4200"});
        ASSERT_FALSE(sim.SlavePath().empty());
        testsupport::ScratchWorkDir directory;
        const std::string fifo = (directory.Path() / "trace.fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int reader = -1;
        int filler = -1;
        if (stalledReader) {
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            ASSERT_GE(filler, 0);
            const std::vector<char> block(4096, '#');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
        }
        EXPECT_EQ(UpgradeOn(sim.SlavePath(), {}, directory, {"LINNOX_TRACE=" + fifo}),
                  ExitStatusOf(UpgradeResult::HardwareNotSupported));
        if (reader >= 0) ::close(reader);
        if (filler >= 0) ::close(filler);
    }
}

}  // namespace
