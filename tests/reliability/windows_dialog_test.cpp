// The Windows dialog itself: the real dunmere.exe under wine on an X server
// of the test's own (Xvfb) with a window manager (openbox), driven with
// synthetic keys (xdotool) against lbtsim on a pseudo-terminal mapped as
// its COM port. Upgrade is pressed by its mnemonic; Return, Space and keypad
// Enter during the run and Alt+F4 answered No (the question's default) never
// end it; the flash ends equal to the image and the device boots it once;
// once nothing runs, Alt+F4 closes the dialog without asking. `dunmere`
// without -a at a prompt (the console companion) opens the dialog and
// returns.
//
// Its wine prefix is one of its own (BUILD/wine-gui): a prefix's desktop is
// started by its first program that needs one, and a program started
// without a display (the whole runs) would leave it without one. With
// DUNMERE_WINDOWS_SNAPSHOT=PATH it also saves the dialog mid-run as a PNG
// (docs/dunmere-windows.png). Skipped without a Windows build.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/lbtsim_process.h"
#include "support/scratch_dir.h"
#include "support/x_session.h"
#include "upgrade_result.h"
#include "whole_run.h"
#include "windows_program.h"

namespace {

using testsupport::ActivateWindow;
using testsupport::FindVisibleWindow;
using testsupport::SendKeys;
using testsupport::WaitUntil;

// Deadlines are generous: the machine may be busy; nothing here is timed.
// The first start also makes the wine prefix.
constexpr int kFirstWindowMs = 240000;
constexpr int kStartMs = 30000;
constexpr int kRunMs = 180000;

constexpr const char *kWineFolder = "wine-gui";
constexpr int kPort = 3;
const char *const kMainTitle = "^Zolvani Phone/LBT Dunmere$";
const char *const kQuestionTitle = "^Dunmere$";

// Ends the prefix's wine server and every wine process of it.
void StopWine()
{
    testsupport::ShellOutput("WINEPREFIX='" + reliability::WindowsWineFolder(kWineFolder) +
                             "/prefix' wineserver -k >/dev/null 2>&1");
}

class WindowsDialog : public ::testing::Test {
   protected:
    void SetUp() override
    {
        if (const std::string problem = reliability::WindowsProgramProblem(); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
        // A server left from an earlier run knows another display.
        StopWine();
        session_ = std::make_unique<testsupport::XSession>(kStartMs);
        ASSERT_EQ(session_->Problem(), "");
    }
    void TearDown() override
    {
        dunmere_.reset();
        StopWine();
        session_.reset();
    }

    std::string Log() const { return testsupport::ReadFileText(directory_.Path() / "log.txt"); }
    bool LogHas(const std::string &text) const { return Log().find(text) != std::string::npos; }
    bool WaitForLog(const std::string &text, int ms = kRunMs)
    {
        return WaitUntil([&] { return LogHas(text); }, ms);
    }

    // dunmere.exe with args in the scratch folder, on the X server; its
    // main window.
    std::string StartDunmere(const std::vector<std::string> &args)
    {
        testsupport::ChildCommand command = reliability::WindowsDunmere(args, kWineFolder);
        command.environment->push_back("DISPLAY=" + session_->Display());
        command.directory = directory_.Path();
        command.in = command.out = command.err = testsupport::Stream::Null;
        dunmere_ = std::make_unique<testsupport::ChildProcess>(command);
        std::string window;
        WaitUntil([&] { return !(window = FindVisibleWindow(kMainTitle)).empty(); },
                  kFirstWindowMs);
        return window;
    }

    // Keys an operator might press by mistake, again and again.
    static void StrayKeys(const std::string &window)
    {
        ActivateWindow(window);
        for (int i = 0; i < 3; ++i) SendKeys("Return space KP_Enter space Return");
    }

    // The window's close request asks; Return takes the default answer, No.
    static void CloseAnsweredNo(const std::string &window)
    {
        ActivateWindow(window);
        SendKeys("alt+F4");
        ASSERT_TRUE(WaitUntil([] { return !FindVisibleWindow(kQuestionTitle).empty(); }, kStartMs))
            << "no question after Alt+F4";
        ActivateWindow(FindVisibleWindow(kQuestionTitle));
        SendKeys("Return");
        ASSERT_TRUE(WaitUntil([] { return FindVisibleWindow(kQuestionTitle).empty(); }, kStartMs))
            << "Return did not answer the question";
    }

    std::unique_ptr<testsupport::XSession> session_;
    testsupport::ScratchDir directory_{"dunmere-windialog"};
    std::unique_ptr<testsupport::ChildProcess> dunmere_;
};

TEST_F(WindowsDialog, UpgradeByMnemonicSurvivesStrayKeysAndCloseRequest)
{
    const std::filesystem::path link = reliability::WindowsPortLink(kPort, kWineFolder);
    std::filesystem::remove(link);
    const auto report = directory_.Path() / "report.json";
    const auto dump = directory_.Path() / "flash.bin";
    // Met in its programmer, at a fast rate: one lean upgrade.
    testsupport::LbtsimProcess sim(
        LBTSIM_BINARY, {"--start-in-programmer", "--dump", dump.string()}, report, link);
    ASSERT_TRUE(sim.Started());
    const std::string window = StartDunmere({"-p", std::to_string(kPort), "-b", "921600"});
    ASSERT_FALSE(window.empty()) << "no dunmere window";

    // A window that has just appeared may not take keys yet: Alt+U again
    // until the check has begun (once it runs, Upgrade is disabled).
    bool checking = false;
    for (int attempt = 0; attempt < 10 && !checking; ++attempt) {
        ActivateWindow(window);
        SendKeys("alt+u");
        checking = WaitUntil([&] { return !Log().empty(); }, 5000);
    }
    ASSERT_TRUE(checking) << "Alt+U started no check";
    ASSERT_TRUE(WaitForLog("-----[ Started Programming ]-----")) << Log();
    StrayKeys(window);
    CloseAnsweredNo(window);
    StrayKeys(window);
    if (const char *snapshot = std::getenv("DUNMERE_WINDOWS_SNAPSHOT")) {
        WaitForLog("(2 of ");  // the bar well under way
        ActivateWindow(window);
        testsupport::ShellOutput(std::string(WINDOW_GRAB) + " " + window + " '" + snapshot + "'");
    }
    ASSERT_TRUE(WaitForLog("-----[ Finished Programming ]-----")) << Log();
    EXPECT_EQ(dunmere_->Wait(0), testsupport::ChildProcess::kRunning);
    EXPECT_FALSE(LogHas("Upgrade aborted")) << Log();

    // Nothing runs now: Alt+F4 closes without asking.
    ASSERT_TRUE(WaitUntil([] { return !FindVisibleWindow(kMainTitle).empty(); }, kStartMs))
        << "the title still shows a run";
    ActivateWindow(window);
    SendKeys("alt+F4");
    EXPECT_EQ(dunmere_->Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure));

    sim.Stop();
    const reliability::SimReport device =
        reliability::ParseSimReport(testsupport::ReadFileText(report));
    EXPECT_TRUE(device.infoBlockValid);
    EXPECT_EQ(device.boots, 1u);
    EXPECT_EQ(reliability::FlashMismatch(testsupport::ReadFileText(dump)), "");
}

// `dunmere` typed at a prompt without -a: the console companion hands the
// start to the dialog program and the prompt is free at once.
TEST_F(WindowsDialog, CompanionWithoutAutomaticModeOpensTheDialog)
{
    testsupport::ChildCommand command = reliability::UnderWine(
        {"cmd", "/c", reliability::WindowsPath(reliability::WindowsBinFile("dunmere")), "-p", "5"},
        kWineFolder);
    command.environment->push_back("DISPLAY=" + session_->Display());
    command.directory = directory_.Path();
    command.in = command.out = testsupport::Stream::Null;
    command.err = testsupport::Stream::Capture;
    testsupport::ChildProcess prompt(command);
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = FindVisibleWindow(kMainTitle)).empty(); },
                          kFirstWindowMs))
        << "no dunmere window";
    // Returned without waiting for the dialog, with the status of a start
    // without -a.
    EXPECT_EQ(prompt.Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure)) << prompt.Err();
    ActivateWindow(window);
    SendKeys("alt+F4");
    EXPECT_TRUE(WaitUntil([] { return FindVisibleWindow(kMainTitle).empty(); }, kStartMs));
}

}  // namespace
