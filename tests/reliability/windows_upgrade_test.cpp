// dunmere.exe of the Windows build, run under wine against lbtsim pacing
// its line on a pseudo-terminal mapped as a COM port: on both transports, at
// a slow and a fast rate, the flash ends equal to the image and the exit
// status is 0; a silent device ends with 3, a bad sector checksum with 7.
// A script's `dunmere -a` through cmd.exe gets the same status and the
// summary line.
// Skipped when there is no Windows build (tools/build-windows.sh makes it).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "upgrade_result.h"
#include "whole_run.h"
#include "windows_program.h"

namespace {

class WindowsUpgrade : public ::testing::Test {
   protected:
    void SetUp() override
    {
        if (const std::string problem = reliability::WindowsProgramProblem(); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
    }
};

struct Rate {
    const char *name;
    bool dpl;
    std::uint32_t baud;
    int port;  // one per case, so that cases may run side by side
};

class WindowsPacedUpgrade : public WindowsUpgrade, public ::testing::WithParamInterface<Rate> {};

TEST_P(WindowsPacedUpgrade, FlashHoldsTheImage)
{
    const Rate &c = GetParam();
    reliability::WholeRun setup;
    setup.dpl = c.dpl;
    setup.baud = c.baud;
    setup.program = reliability::WindowsDunmereOnPort(c.port);
    const reliability::WholeRunResult r = reliability::RunWholeUpgrade(setup);
    ASSERT_TRUE(r.simStarted);
    ASSERT_FALSE(r.run.timedOut) << "dunmere.exe did not end";
    EXPECT_EQ(r.run.status, ExitStatusOf(UpgradeResult::Success)) << r.log;
    ASSERT_TRUE(r.report.read);
    EXPECT_EQ(r.flashMismatch, "");
    EXPECT_TRUE(r.report.infoBlockValid);
    EXPECT_EQ(r.report.boots, 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, WindowsPacedUpgrade,
                         ::testing::Values(Rate{"Direct19200", false, 19200, 8},
                                           Rate{"Direct921600", false, 921600, 9},
                                           Rate{"Dpl19200", true, 19200, 10},
                                           Rate{"Dpl921600", true, 921600, 11}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowsUpgrade, BadSectorChecksumEndsWith7)
{
    reliability::WholeRun setup;
    setup.simOptions = {"--bad-checksum", "1"};
    setup.compareFlash = false;
    setup.program = reliability::WindowsDunmereOnPort(12);
    const reliability::WholeRunResult r = reliability::RunWholeUpgrade(setup);
    ASSERT_TRUE(r.simStarted);
    EXPECT_EQ(r.run.status, ExitStatusOf(UpgradeResult::ProgrammingFailed)) << r.log;
}

// A script's `dunmere -a`: cmd /c with the name alone finds the console
// companion dunmere.com, waits for the run and gets the exit status and the
// summary line on standard output.
TEST_F(WindowsUpgrade, ScriptGetsStatusAndSummaryThroughCmd)
{
    reliability::WholeRun setup;
    setup.baud = 921600;
    setup.program = reliability::WindowsScriptOnPort(14);
    setup.captureOutput = true;
    const reliability::WholeRunResult r = reliability::RunWholeUpgrade(setup);
    ASSERT_TRUE(r.simStarted);
    ASSERT_FALSE(r.run.timedOut) << "cmd /c dunmere did not end";
    EXPECT_EQ(r.run.status, ExitStatusOf(UpgradeResult::Success)) << r.log;
    EXPECT_EQ(r.run.out.rfind("result 0 (Upgrade successful): 90112 of 90112 bytes", 0), 0u)
        << r.run.out;
    EXPECT_EQ(r.flashMismatch, "");
}

// cmd.exe finds `dunmere` as dunmere.com, with nothing else of that name
// beside it; the companion itself refuses a bad command line on the console.
TEST_F(WindowsUpgrade, CmdFindsTheCompanionByItsNameAlone)
{
    testsupport::ScratchDir dir("dunmere-companion");
    for (const char *file : {"dunmere.com", "linnox.dll"}) {
        std::filesystem::copy_file(reliability::WindowsBinFile(file), dir.Path() / file);
    }
    testsupport::ChildCommand command = reliability::UnderWine(
        {"cmd", "/c", reliability::WindowsPath((dir.Path() / "dunmere").string()), "-a", "-p",
         "40"});
    command.directory = dir.Path();
    command.in = command.out = testsupport::Stream::Null;
    command.err = testsupport::Stream::Capture;
    const testsupport::RunResult r = testsupport::Run(command, 120);
    EXPECT_EQ(r.status, ExitStatusOf(UpgradeResult::OtherFailure)) << r.err;
    EXPECT_NE(r.err.find("port 40 is not between 1 and 16"), std::string::npos) << r.err;
}

struct SilentCase {
    const char *name;
    reliability::ProgramOnPort (*program)(int port);
    int port;
};

class WindowsSilentDevice : public WindowsUpgrade,
                            public ::testing::WithParamInterface<SilentCase> {};

TEST_P(WindowsSilentDevice, EndsWith3)
{
    const SilentCase &c = GetParam();
    testsupport::PtyPair silent;  // nobody answers on the other side
    ASSERT_TRUE(silent.ok());
    const reliability::ProgramOnPort program = c.program(c.port);
    std::filesystem::remove(program.portLink);
    std::filesystem::create_symlink(silent.slavePath(), program.portLink);
    testsupport::ChildCommand dunmere;
    dunmere.argv = program.command;
    dunmere.argv.insert(dunmere.argv.end(), {"-a", "-p", std::to_string(c.port)});
    dunmere.environment = program.environment;
    testsupport::ScratchDir dir("dunmere-silent");
    dunmere.directory = dir.Path();
    dunmere.in = dunmere.out = testsupport::Stream::Null;
    dunmere.err = testsupport::Stream::Capture;
    const testsupport::RunResult r = testsupport::Run(dunmere, 300);
    std::filesystem::remove(program.portLink);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, ExitStatusOf(UpgradeResult::NoAnswer)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WindowsSilentDevice,
    ::testing::Values(SilentCase{"Exe", &reliability::WindowsDunmereOnPort, 13},
                      SilentCase{"Script", &reliability::WindowsScriptOnPort, 15}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
