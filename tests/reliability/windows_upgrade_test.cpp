// dunmere.exe of the Windows build, run under wine against lbtsim pacing
// its line on a pseudo-terminal mapped as a COM port: on both transports, at
// a slow and a fast rate, the flash ends equal to the image and the exit
// status is 0; a silent device ends with 3, a bad sector checksum with 7.
// Skipped when there is no Windows build (tools/build-windows.sh makes it).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pty_pair.h"
#include "support/wine_prefix.h"
#include "upgrade_result.h"
#include "whole_run.h"

namespace {

// dunmere.exe, and the folder of linnox.dll for wine's search path; empty
// when the Windows build has none.
struct WindowsBuild {
    std::filesystem::path program;
    std::filesystem::path libraryFolder;
};

WindowsBuild FindWindowsBuild()
{
    namespace fs = std::filesystem;
    const fs::path root = DUNMERE_WINDOWS_BUILD;
    std::error_code error;
    WindowsBuild found;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "dunmere.exe" && found.program.empty()) found.program = it->path();
        if ((name == "linnox.dll" || name == "liblinnox.dll") && found.libraryFolder.empty()) {
            found.libraryFolder = it->path().parent_path();
        }
        // The wine prefixes under the build hold no build outputs.
        if (it->is_directory() && fs::exists(it->path() / "dosdevices"))
            it.disable_recursion_pending();
    }
    return found;
}

class WindowsUpgrade : public ::testing::Test {
   protected:
    static void SetUpTestSuite()
    {
        build_ = new WindowsBuild(FindWindowsBuild());
        if (!build_->program.empty()) prefix_ = new testsupport::WinePrefix(WINE_TEST_PREFIX);
    }
    static void TearDownTestSuite()
    {
        delete prefix_;
        delete build_;
        prefix_ = nullptr;
        build_ = nullptr;
    }
    void SetUp() override
    {
        if (build_->program.empty()) {
            GTEST_SKIP() << "no dunmere.exe under " << DUNMERE_WINDOWS_BUILD;
        }
        ASSERT_EQ(prefix_->Problem(), "");
    }

    // dunmere.exe on port, its line at the port's link.
    static reliability::ProgramOnPort OnPort(int port)
    {
        reliability::ProgramOnPort program;
        program.command = {"wine", build_->program.string()};
        program.environment = prefix_->Environment();
        program.environment.push_back("WINEPATH=" + build_->libraryFolder.string());
        program.port = port;
        program.portLink = prefix_->PortLink(port).string();
        return program;
    }

    static WindowsBuild *build_;
    static testsupport::WinePrefix *prefix_;
};

WindowsBuild *WindowsUpgrade::build_ = nullptr;
testsupport::WinePrefix *WindowsUpgrade::prefix_ = nullptr;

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
    setup.program = OnPort(c.port);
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
                         ::testing::Values(Rate{"Direct19200", false, 19200, 2},
                                           Rate{"Direct921600", false, 921600, 3},
                                           Rate{"Dpl19200", true, 19200, 4},
                                           Rate{"Dpl921600", true, 921600, 5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowsUpgrade, BadSectorChecksumEndsWith7)
{
    reliability::WholeRun setup;
    setup.simOptions = {"--bad-checksum", "1"};
    setup.compareFlash = false;
    setup.program = OnPort(6);
    const reliability::WholeRunResult r = reliability::RunWholeUpgrade(setup);
    ASSERT_TRUE(r.simStarted);
    EXPECT_EQ(r.run.status, ExitStatusOf(UpgradeResult::ProgrammingFailed)) << r.log;
}

TEST_F(WindowsUpgrade, SilentDeviceEndsWith3)
{
    testsupport::PtyPair silent;  // nobody answers on the other side
    ASSERT_TRUE(silent.ok());
    const std::filesystem::path link = prefix_->PortLink(7);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(silent.slavePath(), link);
    testsupport::ChildCommand dunmere = prefix_->Command(build_->program, {"-a", "-p", "7"});
    dunmere.environment->push_back("WINEPATH=" + build_->libraryFolder.string());
    dunmere.in = dunmere.out = testsupport::Stream::Null;
    dunmere.err = testsupport::Stream::Capture;
    const testsupport::RunResult r = testsupport::Run(dunmere, 300);
    std::filesystem::remove(link);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, ExitStatusOf(UpgradeResult::NoAnswer)) << r.err;
}

}  // namespace
