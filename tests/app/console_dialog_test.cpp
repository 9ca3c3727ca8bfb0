// Automatic mode on the console: the controller's events run on the test's
// thread with the engine on its own thread, until the result closes the
// dialog; a stop request from another thread (a signal's watcher) abandons a
// run as the window's stop signal does.

#include "console_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "platform.h"
#include "support/scratch_dir.h"

namespace {

struct Outcome {
    UpgradeResult result;
    int steps;  // engine steps made
    int stops;  // engine Stop calls
    std::string log;
};

// One automatic run of a scripted engine; script may change the engine and
// is handed the dialog, to post stop requests from the engine's thread.
Outcome RunAutomatic(FakeEngine &engine,
                     const std::function<void(FakeEngine &, ConsoleDialog &)> &script = {})
{
    testsupport::ScratchWorkDir directory;
    UpgradeResult code = static_cast<UpgradeResult>(-1);
    UpgradeDialogController controller(engine, code);
    controller.SetFirmwareImage(SomeImage());
    controller.SetAutoMode();
    {
        ConsoleDialog dialog(controller);
        if (script) {
            script(engine, dialog);
        }
        dialog.Run();
    }
    return {code, engine.stepsDone, engine.stops,
            testsupport::ReadFileText(directory.Path() / "log.txt")};
}

TEST(ConsoleDialog, AutomaticModeEndsWithTheRunsResult)
{
    struct Case {
        const char *name;
        UpgResult checkResult;
        int failAtStep;
        bool versionReadable;
        UpgradeResult result;
        int steps;
    };
    const std::vector<Case> cases = {
        {"success", UpgResult::Ok, -1, true, UpgradeResult::Success, 4},
        {"silent device", UpgResult::NoAnswer, -1, true, UpgradeResult::NoAnswer, 0},
        {"port", UpgResult::PortOpenFailed, -1, true, UpgradeResult::PortNotOpened, 0},
        {"bad sector", UpgResult::Ok, 2, true, UpgradeResult::ProgrammingFailed, 2},
        // Reported at once; the run it cannot hold back is abandoned by the close.
        {"unreadable version", UpgResult::Ok, -1, false, UpgradeResult::InvalidFirmware, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.checkResult = c.checkResult;
        engine.failAtStep = c.failAtStep;
        engine.versionReadable = c.versionReadable;
        const Outcome outcome = RunAutomatic(engine);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(engine.checks.load(), 1);
        if (c.steps >= 0) {
            EXPECT_EQ(outcome.steps, c.steps);
            EXPECT_EQ(outcome.stops, 0);
        } else {
            EXPECT_LT(outcome.steps, engine.runSteps);
        }
    }
}

TEST(ConsoleDialog, StopRequestAbandonsTheRunAndLogsIt)
{
    FakeEngine engine;
    engine.runSteps = 50;
    const Outcome outcome = RunAutomatic(engine, [](FakeEngine &e, ConsoleDialog &dialog) {
        e.onStep = [&dialog](int step) {
            if (step == 2) {
                dialog.PostStop();
            }
        };
    });
    EXPECT_EQ(outcome.result, UpgradeResult::OtherFailure);
    EXPECT_LT(outcome.steps, 50);
    EXPECT_EQ(outcome.stops, 1);
    EXPECT_NE(outcome.log.find("Upgrade aborted"), std::string::npos) << outcome.log;
}

TEST(ConsoleDialog, StopRequestDuringTheCheckEndsBeforeAnyRun)
{
    FakeEngine engine;
    const Outcome outcome = RunAutomatic(engine, [](FakeEngine &e, ConsoleDialog &dialog) {
        e.onCheck = [&dialog] { dialog.PostStop(); };
    });
    EXPECT_EQ(outcome.result, UpgradeResult::OtherFailure);
    EXPECT_EQ(engine.starts.load(), 0);
    EXPECT_NE(outcome.log.find("Upgrade aborted"), std::string::npos) << outcome.log;
}

TEST(ConsoleStop, StopSignalsReachTheWatcherAndKeepTheProgramAlive)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::atomic<int> requests{0};
        {
            const ConsoleStop stop([&requests] { ++requests; });
            ASSERT_EQ(::raise(signal), 0);
            // Generous: the watcher thread is woken through a pipe.
            for (int i = 0; i < 1000 && requests.load() == 0; ++i) {
                ::usleep(10000);
            }
        }
        EXPECT_EQ(requests.load(), 1);
    }
}

}  // namespace
