// The main dialog's decisions, driven through UpgradeDialogController with a
// scripted engine and a recording view.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "fake_view.h"
#include "manual_engine_thread.h"
#include "run_history.h"
#include "support/scratch_dir.h"
#include "upgrade_dialog_controller.h"

namespace {

const std::string kMsg102 =
    "Could not open COM port. Check that no other application is using the port.";
const std::string kMsg103 = "The COM port does not support the requested baud rate";
const std::string kMsg104 = "An upgrade is in progress.\n\nAre you sure you want to abort?";
// The abort question says what an abort leaves the device in.
const std::string kAskDuringCheck =
    kMsg104 + "\n\nNothing has been written to the device yet: its firmware is unchanged.";
const std::string kAskDuringRun =
    kMsg104 +
    "\n\nThe device has no valid firmware until an upgrade completes. Keep it connected and "
    "powered, and press Upgrade again.";
const std::string kRunFailedLine =
    "Programming failed: keep the device powered and press Upgrade again";
const std::string kMsg105 = "Device is not connected or in upgrade mode";
const std::string kMsg108 = "Connection to device is OK";
const std::string kMsg121 = "Programmer does not support this hardware version";
const std::string kMsg122 = "Could not get device hardware ID";
const std::string kMsg123 = "Invalid firmware (or firmware version not found)";
const std::string kMsg124 = "Programming failed";
const std::string kMsgImei =
    "This programmer only programs LBT devices. Your IMEI indicates that the device is not one "
    "of these.";
// No result stored yet: a value the controller never stores.
constexpr UpgradeResult kNoResult = static_cast<UpgradeResult>(-1);

// A controller with a scripted engine, a recording view and an engine
// thread the test runs by hand; the exit result starts as `initial`. The
// fixture is one, and tables of cases make one per case.
struct Rig {
    explicit Rig(UpgradeResult initial = kNoResult) : exitCode(initial)
    {
        controller.AttachView(&view);
        controller.AttachEngineThread(&engineThread);
        controller.SetFirmwareImage(SomeImage());
    }

    FakeEngine engine;
    FakeView view;
    ManualEngineThread engineThread;
    UpgradeResult exitCode;
    UpgradeDialogController controller{engine, exitCode};
};

// The log goes to a folder of the test's own, made before the rig and
// removed after it.
struct WorkFolder {
    testsupport::ScratchWorkDir directory;
};

class ControllerTest : public ::testing::Test, protected WorkFolder, protected Rig {
   protected:
    ControllerTest() : Rig(UpgradeResult::OtherFailure) {}
    void Init() { controller.OnInitDialog(); }
    // Lets the engine's thread do everything handed over; the calls made.
    int RunEngine() { return engineThread.RunAll(); }
    std::string Log() const { return testsupport::ReadFileText(directory.Path() / "log.txt"); }
};

TEST_F(ControllerTest, ReportCodesGiveMessagesOrExitCodes)
{
    struct Case {
        UpgradeResult result;
        std::string message;  // interactive; empty: no box
    };
    const std::vector<Case> cases = {
        {UpgradeResult::Success, ""},
        {UpgradeResult::PortNotOpened, kMsg102},
        {UpgradeResult::BaudNotSupported, kMsg103},
        {UpgradeResult::NoAnswer, kMsg105},
        {UpgradeResult::InvalidFirmware, kMsg123},
        {UpgradeResult::HardwareNotSupported, kMsg121},
        {UpgradeResult::NoHardwareId, kMsg122},
        {UpgradeResult::ProgrammingFailed, kMsg124},
        {UpgradeResult::OtherFailure, kMsg124},
        {UpgradeResult::NoValidImei, kMsgImei},
        {static_cast<UpgradeResult>(10), kMsg124},
        {static_cast<UpgradeResult>(-1), kMsg124},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(ExitStatusOf(c.result));
        Rig interactive(UpgradeResult::OtherFailure);
        interactive.controller.ReportResult(c.result);
        EXPECT_EQ(interactive.view.messages, c.message.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.message});
        EXPECT_EQ(interactive.view.closesPosted, 0);
        EXPECT_EQ(interactive.exitCode, UpgradeResult::OtherFailure);

        Rig automatic(UpgradeResult::OtherFailure);
        automatic.controller.SetAutoMode();
        automatic.controller.ReportResult(c.result);
        EXPECT_TRUE(automatic.view.messages.empty());
        EXPECT_EQ(automatic.view.closesPosted, 1);
        EXPECT_EQ(automatic.exitCode, c.result);
    }
}

TEST_F(ControllerTest, EngineResultsMapToReportCodes)
{
    // engine result -> what it means, seen as the exit status in automatic mode,
    // for a failing check and for a failing start.
    const std::vector<std::pair<UpgResult, UpgradeResult>> cases = {
        {UpgResult::Busy, UpgradeResult::OtherFailure},
        {UpgResult::PortOpenFailed, UpgradeResult::PortNotOpened},
        {UpgResult::BaudOpenFailed, UpgradeResult::BaudNotSupported},
        {UpgResult::NoAnswer, UpgradeResult::NoAnswer},
        {UpgResult::GetIdFailed, UpgradeResult::NoHardwareId},
        {UpgResult::HwNotSupported, UpgradeResult::HardwareNotSupported},
        {UpgResult::NoImei, UpgradeResult::NoValidImei},
        {UpgResult::NoImage, UpgradeResult::OtherFailure},
        {UpgResult::HardwareChanged, UpgradeResult::ProgrammingFailed},
        {UpgResult::Stopped, UpgradeResult::OtherFailure},
        {static_cast<UpgResult>(42), UpgradeResult::OtherFailure},
        {static_cast<UpgResult>(-3), UpgradeResult::OtherFailure},
    };
    for (const auto &[result, code] : cases) {
        SCOPED_TRACE(static_cast<int>(result));
        EXPECT_EQ(UpgradeDialogController::ResultOf(result), code);
        for (const bool failAtStart : {false, true}) {
            Rig automatic(UpgradeResult::OtherFailure);
            (failAtStart ? automatic.engine.startResult : automatic.engine.checkResult) = result;
            automatic.view.portIndex = 0;
            automatic.controller.SetAutoMode();
            automatic.controller.OnInitDialog();
            automatic.controller.OnKickIdle();
            automatic.engineThread.RunAll();
            EXPECT_EQ(automatic.exitCode, code);
            EXPECT_EQ(automatic.view.closesPosted, 1);
            EXPECT_EQ(automatic.engine.starts, failAtStart ? 1 : 0);
            EXPECT_EQ(automatic.view.state, DialogState::Idle);
        }
    }
}

TEST_F(ControllerTest, StartUpState)
{
    ASSERT_EQ(controller.SetComPort(5), 1);
    Init();
    EXPECT_EQ(view.portIndex, 4);
    EXPECT_EQ(view.rangeMin, 0);
    EXPECT_EQ(view.rangeMax, 1000);
    EXPECT_EQ(view.progressText, " ");
    EXPECT_EQ(view.versionText, "<template>");
    EXPECT_EQ(view.state, DialogState::Initial);
    EXPECT_FALSE(ControlsFor(view.state).checkConnection);
    EXPECT_TRUE(ControlsFor(view.state).upgrade);
    // Idle calls with no run do nothing, and hand the engine nothing.
    controller.OnKickIdle();
    EXPECT_TRUE(engineThread.queue.empty());
    EXPECT_EQ(view.position, -1);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ControllerTest, UnwritableLogIsToldOnceInAMessageBox)
{
    // Without -a the operator hears of it from the dialog; the file a
    // planted link points to stays as it was.
    std::ofstream(directory.Path() / "victim") << "keep";
    std::filesystem::create_symlink(directory.Path() / "victim", directory.Path() / "log.txt");
    Init();
    // The box comes once the window is on screen (the event loop runs), not
    // before it, and its sentence starts with a capital letter.
    EXPECT_TRUE(view.messages.empty());
    controller.OnKickIdle();
    controller.OnKickIdle();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "Cannot write the log " + (directory.Path() / "log.txt").string() +
                                    ": it is a symbolic link, which is not followed; this run is "
                                    "not logged");
    ASSERT_NE(engine.sink, nullptr);
    engine.sink("a line\r\n");
    EXPECT_EQ(testsupport::ReadFileText(directory.Path() / "victim"), "keep");
    EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(ControllerTest, SettingsAcceptOnlyTheirRanges)
{
    for (const int port : {1, 7, 16}) {
        EXPECT_EQ(controller.SetComPort(port), 1);
        EXPECT_EQ(controller.Port(), port);
    }
    for (const int port : {0, 17, 32, -1}) {
        EXPECT_EQ(controller.SetComPort(port), 0);
        EXPECT_EQ(controller.Port(), 16);
    }
    for (const int rate : kBaudTable) {
        EXPECT_EQ(controller.SetBaudRate(rate), 1);
        EXPECT_EQ(controller.BaudRate(), rate);
    }
    for (const int rate : {0, 14400, 115201, -9600, 1843200}) {
        EXPECT_EQ(controller.SetBaudRate(rate), 0);
        EXPECT_EQ(controller.BaudRate(), 921600);
    }
}

TEST_F(ControllerTest, SuccessfulRunWalksTheStates)
{
    controller.SetDplTransport(1);
    controller.SetBaudRate(460800);
    Init();
    view.portIndex = 31;  // COM32 can be chosen in the list
    DialogState stateDuringCheck = DialogState::Idle;
    engine.onCheck = [&] { stateDuringCheck = view.state; };
    std::vector<int> positions;
    std::vector<std::string> barTexts;
    std::vector<int> titles;
    std::int64_t nowMs = 50000;
    controller.SetClock([&] { return nowMs; });
    engine.onStep = [&](int) {
        positions.push_back(view.position);
        barTexts.push_back(view.progressText);
        titles.push_back(view.titlePercent);
        nowMs += 10000;  // each step takes 10 s
    };

    controller.OnUpgrade();
    // The controls are greyed out before the engine is even called.
    EXPECT_EQ(view.state, DialogState::Checking);
    EXPECT_EQ(engine.checks, 0);
    EXPECT_EQ(RunEngine(), 2 + engine.runSteps);  // check, start, one call per step
    EXPECT_EQ(stateDuringCheck, DialogState::Checking);
    EXPECT_TRUE(ControlsFor(DialogState::Checking).exit);
    EXPECT_EQ(engine.lastUseDpl, 1);
    EXPECT_EQ(engine.lastPort, 32);
    EXPECT_EQ(engine.lastBaud, 460800u);
    EXPECT_EQ(engine.lastImage, SomeImage());
    EXPECT_EQ(engine.lastVersionCapacity, 36u);
    EXPECT_TRUE(view.showText);
    EXPECT_EQ(std::count(view.states.begin(), view.states.end(), DialogState::Running), 1);
    EXPECT_FALSE(ControlsFor(DialogState::Running).upgrade);
    EXPECT_TRUE(ControlsFor(DialogState::Running).exit);

    // The bar follows the progress after each step.
    EXPECT_EQ(engine.stepsDone, engine.runSteps);
    EXPECT_EQ(positions, (std::vector<int>{0, 250, 500, 750}));
    // Beside the percentage the time so far and, from the pace, the rest;
    // the percentage in the title too.
    EXPECT_EQ(barTexts, (std::vector<std::string>{"0% \u2013 0:00 elapsed",
                                                  "25% \u2013 0:10 elapsed, about 0:30 left",
                                                  "50% \u2013 0:20 elapsed, about 0:20 left",
                                                  "75% \u2013 0:30 elapsed, about 0:10 left"}));
    EXPECT_EQ(titles, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(view.titlePercent, -1);
    EXPECT_EQ(view.position, 1000);
    EXPECT_EQ(view.progressText, "Upgrade successful");
    // Done, not "will be"; ready for the next device of a series.
    EXPECT_EQ(view.versionText,
              "Device upgraded to version LBT-5.1.7 (1 since start): connect the next one and "
              "press Upgrade");
    EXPECT_EQ(view.state, DialogState::Idle);
    EXPECT_FALSE(controller.Upgrading());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(exitCode, UpgradeResult::OtherFailure);

    // The count goes on with the next device.
    controller.OnUpgrade();
    EXPECT_EQ(view.versionText, "Device will be upgraded to version LBT-5.1.7");
    RunEngine();
    EXPECT_EQ(view.versionText,
              "Device upgraded to version LBT-5.1.7 (2 since start): connect the next one and "
              "press Upgrade");
}

TEST_F(ControllerTest, FailedRunShowsFailureAndAllowsAnotherTry)
{
    engine.failAtStep = 2;
    Init();
    view.portIndex = 0;
    controller.OnUpgrade();
    EXPECT_EQ(RunEngine(), 4);
    EXPECT_EQ(engine.stepCalls, 2);
    EXPECT_EQ(view.position, 1000);
    EXPECT_EQ(view.progressText, "*** Upgrade FAILED ***");
    EXPECT_TRUE(view.failedBar);
    EXPECT_EQ(view.versionText, kRunFailedLine);
    EXPECT_EQ(view.state, DialogState::Idle);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(exitCode, UpgradeResult::OtherFailure);

    // The next try starts from an empty bar in the normal colour, before
    // the check, so the old result is not shown during it.
    engine.failAtStep = -1;
    controller.OnUpgrade();
    EXPECT_FALSE(view.failedBar);
    EXPECT_EQ(view.position, 0);
    EXPECT_EQ(view.progressText, "Opening COM1...");
    EXPECT_EQ(view.versionText, "Device will be upgraded to version LBT-5.1.7");
    RunEngine();
    EXPECT_EQ(view.progressText, "Upgrade successful");
    EXPECT_FALSE(view.failedBar);
}

// Once a check or run has ended, Return no longer presses Upgrade: a stray
// key would flash the same device again, its info block erased first. The
// result stays on screen until another port is chosen.
TEST_F(ControllerTest, AFailureKeepsTheEnginesOwnReasonNextToTheBar)
{
    const std::string held =
        "COM1 is /dev/ttyUSB0: held by process 42 (minicom); close that program";
    struct Case {
        const char *name;
        UpgResult checkResult;
        int failAtStep;
        std::string portProblem;
        std::string runFailure;
        std::string line;
    };
    const Case cases[] = {
        {"run, reason known", UpgResult::Ok, 2, "", "Invalid checksum",
         "Invalid checksum \u2013 " + kRunFailedLine},
        {"run, no reason", UpgResult::Ok, 2, "", "", kRunFailedLine},
        {"check, port problem", UpgResult::PortOpenFailed, -1, held, "", held},
        {"check, no port problem", UpgResult::NoAnswer, -1, "", "", kMsg105},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.checkResult = c.checkResult;
        rig.engine.failAtStep = c.failAtStep;
        rig.engine.portProblem = c.portProblem;
        rig.engine.runFailure = c.runFailure;
        rig.controller.OnInitDialog();
        rig.view.portIndex = 0;
        rig.controller.OnUpgrade();
        rig.engineThread.RunAll();
        EXPECT_EQ(rig.view.versionText, c.line);
    }
}

TEST_F(ControllerTest, AfterACheckOrRunReturnNoLongerMeansUpgrade)
{
    struct Case {
        const char *name;
        bool checkOnly;
        UpgResult checkResult;
        int failAtStep;
        std::string barText;
        std::string line;
        std::string deviceLine;
    };
    const std::string version = "Device will be upgraded to version LBT-5.1.7";
    const std::string link = "COM2, 115200 baud, direct";
    const Case cases[] = {
        {"successful run", false, UpgResult::Ok, -1, "Upgrade successful",
         "Device upgraded to version LBT-5.1.7 (1 since start): connect the next one and press "
         "Upgrade",
         link},
        {"failed run", false, UpgResult::Ok, 2, "*** Upgrade FAILED ***", kRunFailedLine, link},
        {"failed check", false, UpgResult::NoAnswer, -1, " ", kMsg105, ""},
        {"check connection alone", true, UpgResult::Ok, -1, " ", version, link},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.checkResult = c.checkResult;
        rig.engine.failAtStep = c.failAtStep;
        FakeView &endView = rig.view;
        UpgradeDialogController &ended = rig.controller;
        ended.OnInitDialog();
        EXPECT_TRUE(endView.upgradeIsDefault);  // at start Return means Upgrade
        endView.portIndex = 1;
        c.checkOnly ? ended.OnCheckConnection() : ended.OnUpgrade();
        rig.engineThread.RunAll();
        EXPECT_EQ(ended.State(), DialogState::Idle);
        EXPECT_FALSE(endView.upgradeIsDefault);
        EXPECT_EQ(endView.progressText, c.barText);
        EXPECT_EQ(endView.versionText, c.line);
        EXPECT_EQ(endView.deviceText, c.deviceLine);

        // The same port chosen again (a stray Space and Return on the list)
        // changes nothing.
        ended.OnPortChosen(1);
        EXPECT_FALSE(endView.upgradeIsDefault);
        EXPECT_EQ(endView.progressText, c.barText);

        // Another port: the result is not that port's, and the operator has
        // picked the next device.
        endView.portIndex = 2;
        ended.OnPortChosen(2);
        EXPECT_TRUE(endView.upgradeIsDefault);
        EXPECT_EQ(endView.progressText, " ");
        EXPECT_EQ(endView.position, 0);
        EXPECT_FALSE(endView.failedBar);
        EXPECT_EQ(endView.versionText,
                  c.checkResult == UpgResult::Ok ? version : kVersionLineDefault);
        EXPECT_EQ(endView.deviceText, "");
    }
}

// During the seconds of a check the bar says what it is doing; once the
// run starts it shows the percentage.
TEST_F(ControllerTest, BarSaysWhatTheCheckIsDoing)
{
    struct Case {
        UpgCheckPhase phase;
        std::uint32_t baud;
        std::string text;
    };
    const Case cases[] = {
        {UpgCheckPhase::Opening, 9600, "Opening COM3..."},
        {UpgCheckPhase::Pinging, 115200, "Calling the programmer on COM3 at 115200 baud..."},
        {UpgCheckPhase::TryingBaud, 38400, "Looking for the device on COM3 at 38400 baud..."},
        {UpgCheckPhase::ReadingImei, 38400, "Reading the device's IMEI..."},
        {UpgCheckPhase::Switching, 38400, "Switching the device to its programmer..."},
        {UpgCheckPhase::Identifying, 115200, "Identifying the device..."},
    };
    Init();
    view.portIndex = 2;
    for (auto handler :
         {&UpgradeDialogController::OnUpgrade, &UpgradeDialogController::OnCheckConnection}) {
        (controller.*handler)();
        EXPECT_EQ(view.progressText,
                  handler == &UpgradeDialogController::OnUpgrade ? "Opening COM3..." : "<unset>");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text);
            engine.phase = c.phase;
            engine.phaseBaud = c.baud;
            controller.OnCheckTick();
            EXPECT_EQ(view.progressText, c.text);
        }
        RunEngine();
        view.progressText = "<unset>";
    }
    // Not during a run, nor at rest.
    controller.OnUpgrade();
    engineThread.RunOne();
    engineThread.RunOne();
    ASSERT_EQ(controller.State(), DialogState::Running);
    controller.OnCheckTick();
    EXPECT_EQ(view.progressText.rfind("0% ", 0), 0u) << view.progressText;
    RunEngine();
    controller.OnCheckTick();
    EXPECT_EQ(view.progressText, "Upgrade successful");
}

TEST_F(ControllerTest, FailedChecksAreReportedAndNothingIsProgrammed)
{
    Init();
    view.portIndex = 0;
    engine.checkResult = UpgResult::NoAnswer;
    controller.OnUpgrade();
    RunEngine();
    EXPECT_EQ(view.messages, std::vector<std::string>{kMsg105});
    EXPECT_EQ(engine.starts, 0);
    EXPECT_EQ(view.state, DialogState::Idle);
    EXPECT_EQ(view.versionText, kMsg105);  // the reason stays next to the bar

    view.portIndex = -1;  // nothing selected
    controller.OnUpgrade();
    EXPECT_TRUE(engineThread.queue.empty());
    EXPECT_EQ(view.messages.back(), kMsg102);
    EXPECT_EQ(engine.checks, 1);
}

// The box for a port that cannot be opened carries the diagnosed reason;
// other failures, and a port problem nobody diagnosed, keep their text.
TEST_F(ControllerTest, PortOpenFailureBoxSaysWhy)
{
    const std::string reason =
        "COM3 is /dev/ttyUSB0: the device does not exist (is the adapter plugged in?)";
    const std::string sharing =
        "COM3 is /dev/ttyUSB0: also open in another program, which may take the device's "
        "answers: process 42 (minicom); close that program";
    struct Case {
        const char *name;
        UpgResult checkResult;
        std::string problem;
        std::string message;
    };
    const Case cases[] = {
        {"diagnosed", UpgResult::PortOpenFailed, reason, kMsg102 + "\n\n" + reason},
        {"not diagnosed", UpgResult::PortOpenFailed, "", kMsg102},
        // No answer: another program reading the port, named by the engine.
        {"no answer, a reader named", UpgResult::NoAnswer, sharing, kMsg105 + "\n\n" + sharing},
        {"no answer, nothing seen", UpgResult::NoAnswer, "", kMsg105},
        {"other failure", UpgResult::GetIdFailed, reason, kMsg122},
    };
    Init();
    view.portIndex = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.checkResult = c.checkResult;
        engine.portProblem = c.problem;
        for (auto handler :
             {&UpgradeDialogController::OnUpgrade, &UpgradeDialogController::OnCheckConnection}) {
            (controller.*handler)();
            RunEngine();
            ASSERT_FALSE(view.messages.empty());
            EXPECT_EQ(view.messages.back(), c.message);
            EXPECT_EQ(engine.lastPort, 3);
        }
    }
}

TEST_F(ControllerTest, UnreadableVersionIsReportedButTheUpgradeGoesOn)
{
    engine.versionReadable = false;
    Init();
    view.portIndex = 0;
    controller.OnUpgrade();
    engineThread.RunOne();  // the check
    engineThread.RunOne();  // the start
    EXPECT_EQ(view.messages, std::vector<std::string>{kMsg123});
    EXPECT_EQ(view.versionText, kVersionLineDefault);
    EXPECT_EQ(view.deviceText, "COM1, 115200 baud, direct");
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(view.state, DialogState::Running);
}

// While a run goes the line under the version names the port, baud rate and
// transport in use and the device; it stays beside the result at the end.
TEST_F(ControllerTest, TheLineAndDeviceInUseAreShownDuringTheRun)
{
    struct Case {
        int port;
        int baud;
        int useDpl;
        DeviceIdentity device;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {1, 115200, 0, {}, "COM1, 115200 baud, direct"},
        {3, 57600, 1, {"", 7}, "COM3, 57600 baud, DPL link, hardware ID 7"},
        {2,
         115200,
         0,
         {"356938035643809", 12},
         "COM2, 115200 baud, direct, IMEI 356938035643809, hardware ID 12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        Rig rig;
        rig.controller.SetDplTransport(c.useDpl);
        ASSERT_EQ(rig.controller.SetBaudRate(c.baud), 1);
        rig.controller.OnInitDialog();
        rig.view.portIndex = c.port - 1;
        rig.engine.runSteps = 3;
        rig.engine.identity = c.device;
        rig.controller.OnUpgrade();
        rig.engineThread.RunOne();  // the check
        rig.engineThread.RunOne();  // the start
        EXPECT_EQ(rig.view.versionText, "Device will be upgraded to version LBT-5.1.7");
        EXPECT_EQ(rig.view.deviceText, c.shown);
        rig.engineThread.RunAll();
        EXPECT_EQ(rig.view.versionText.find("Device upgraded to version LBT-5.1.7"), 0u)
            << rig.view.versionText;
        EXPECT_EQ(rig.view.deviceText, c.shown);
    }
}

// A failed check shows what it found of the device under its reason, and
// nothing of a device found before; by Upgrade and by the check alone.
TEST_F(ControllerTest, AFailedCheckShowsWhatItFoundOfTheDevice)
{
    struct Case {
        const char *name;
        UpgResult checkResult;
        DeviceIdentity device;
        std::string deviceLine;
    };
    const Case cases[] = {
        {"unsupported hardware",
         UpgResult::HwNotSupported,
         {"356938035643809", 99},
         "COM1, 115200 baud, direct, IMEI 356938035643809, hardware ID 99"},
        {"no answer", UpgResult::NoAnswer, {}, ""},
    };
    for (const Case &c : cases) {
        for (const bool checkOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (checkOnly ? ", check alone" : ", upgrade"));
            Rig rig;
            rig.controller.OnInitDialog();
            rig.view.portIndex = 0;
            rig.view.deviceText = "a device found before";
            rig.engine.checkResult = c.checkResult;
            rig.engine.identity = c.device;
            checkOnly ? rig.controller.OnCheckConnection() : rig.controller.OnUpgrade();
            rig.engineThread.RunAll();
            EXPECT_EQ(rig.view.deviceText, c.deviceLine);
        }
    }
}

TEST_F(ControllerTest, TheHistoryNamesTheDeviceOnceKnown)
{
    const testsupport::ScratchDir dir;
    RunHistory history(dir.Path());
    controller.AttachRunHistory(&history, "1.0");
    engine.identity = {"356938035643809", 12};
    engine.runSteps = 2;
    Init();
    view.portIndex = 0;
    controller.OnUpgrade();
    RunEngine();
    const std::string text = testsupport::ReadFileText(history.File());
    const std::size_t header = text.find("attempt: Dunmere 1.0");
    const std::size_t device = text.find("Device: IMEI 356938035643809, hardware ID 12");
    const std::size_t result = text.find(kUpgradeSuccessful);
    ASSERT_NE(device, std::string::npos) << text;
    EXPECT_LT(header, device);
    EXPECT_LT(device, result);
}

TEST_F(ControllerTest, MissingImageStopsBeforeTheRun)
{
    controller.SetFirmwareImage(nullptr);
    Init();
    view.portIndex = 0;
    controller.OnUpgrade();
    RunEngine();
    EXPECT_EQ(engine.starts, 0);
    EXPECT_EQ(view.messages.back(), kMsg123);
    EXPECT_EQ(view.state, DialogState::Idle);
}

TEST_F(ControllerTest, CheckConnectionAlone)
{
    Init();
    view.portIndex = 2;
    DialogState stateDuringCheck = DialogState::Idle;
    engine.onCheck = [&] { stateDuringCheck = view.state; };
    controller.OnCheckConnection();
    RunEngine();
    EXPECT_EQ(stateDuringCheck, DialogState::CheckingConnection);
    EXPECT_FALSE(ControlsFor(stateDuringCheck).exit);
    EXPECT_EQ(engine.lastPort, 3);
    EXPECT_EQ(view.versionText, "Device will be upgraded to version LBT-5.1.7");
    EXPECT_EQ(view.deviceText, "COM3, 115200 baud, direct");
    EXPECT_EQ(view.notices, std::vector<std::string>{kMsg108});
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.state, DialogState::Idle);
    EXPECT_TRUE(ControlsFor(view.state).checkConnection);
    EXPECT_EQ(engine.starts, 0);

    engine.checkResult = UpgResult::HwNotSupported;
    controller.OnCheckConnection();
    RunEngine();
    EXPECT_EQ(view.messages, std::vector<std::string>{kMsg121});
}

TEST_F(ControllerTest, CloseDuringCheckConnectionIsCarriedOutWhenItEnds)
{
    Init();
    view.portIndex = 0;
    controller.OnCheckConnection();
    EXPECT_FALSE(controller.OnCancel());
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(view.closesPosted, 0);
    RunEngine();
    EXPECT_EQ(view.closesPosted, 1);
    EXPECT_TRUE(view.notices.empty());
    EXPECT_TRUE(controller.OnCancel());  // the posted close
    EXPECT_TRUE(view.questions.empty());
}

TEST_F(ControllerTest, ExitDuringRunAsksAndYesAbandonsTheRun)
{
    Init();
    EXPECT_TRUE(controller.OnOK());  // no run: closes without asking
    EXPECT_TRUE(controller.OnCancel());
    EXPECT_TRUE(view.questions.empty());

    view.portIndex = 0;
    engine.runSteps = 10;
    controller.OnUpgrade();
    // Asked during the check as well: the upgrade is on its way.
    view.answerYes = false;
    EXPECT_FALSE(controller.OnCancel());
    engineThread.RunOne();  // check
    engineThread.RunOne();  // start
    engineThread.RunOne();  // step 1
    EXPECT_FALSE(controller.OnCancel());
    EXPECT_FALSE(controller.OnOK());
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{kAskDuringCheck, kAskDuringRun, kAskDuringRun}));
    EXPECT_EQ(engine.stops, 0);
    EXPECT_EQ(engine.stopRequests, 0);
    EXPECT_EQ(engineThread.queue.size(), 1u);  // the run goes on

    view.answerYes = true;
    EXPECT_TRUE(controller.OnOK());
    // The step under way is asked to end at once, before anything queued runs.
    EXPECT_EQ(engine.stopRequests, 1);
    EXPECT_EQ(engine.callsBeforeStopRequest, 3);
    // The step already handed over still ends; then the engine stops, and
    // no further step is sent.
    RunEngine();
    EXPECT_EQ(engine.stepsDone, 2);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_FALSE(engine.running);
    EXPECT_NE(Log().find("\r\nUpgrade aborted\r\n"), std::string::npos) << Log();
    EXPECT_EQ(exitCode, UpgradeResult::OtherFailure);
}

TEST_F(ControllerTest, AutomaticModeRunsByItselfAndStoresTheResult)
{
    struct Case {
        const char *name;
        int failAtStep;
        UpgradeResult exitCode;
    };
    for (const Case &c : {Case{"success", -1, UpgradeResult::Success},
                          Case{"failure", 3, UpgradeResult::ProgrammingFailed}}) {
        SCOPED_TRACE(c.name);
        Rig rig(UpgradeResult::OtherFailure);
        FakeEngine &scripted = rig.engine;
        FakeView &autoView = rig.view;
        ManualEngineThread &autoThread = rig.engineThread;
        const UpgradeResult &autoExit = rig.exitCode;
        UpgradeDialogController &automatic = rig.controller;
        scripted.failAtStep = c.failAtStep;
        ASSERT_EQ(automatic.SetComPort(3), 1);
        automatic.SetAutoMode();
        automatic.OnInitDialog();
        autoView.portIndex = 2;
        // The window says it runs by itself and how to stop it.
        EXPECT_EQ(autoView.versionText,
                  "Upgrading by itself (-a): close the window or send SIGTERM to stop");

        automatic.OnKickIdle();  // starts the upgrade
        EXPECT_EQ(automatic.State(), DialogState::Checking);
        automatic.OnKickIdle();  // only once
        autoThread.RunAll();
        EXPECT_EQ(scripted.checks, 1);
        EXPECT_EQ(scripted.lastPort, 3);
        if (c.failAtStep < 0) {
            EXPECT_EQ(autoView.versionText.find("Device upgraded to version LBT-5.1.7"), 0u)
                << autoView.versionText;
        }
        EXPECT_EQ(autoExit, c.exitCode);
        EXPECT_EQ(autoView.closesPosted, 1);
        EXPECT_TRUE(autoView.messages.empty());
        EXPECT_TRUE(autoView.questions.empty());
        // Until the close request is handled, more idle calls change nothing.
        automatic.OnKickIdle();
        EXPECT_TRUE(autoThread.queue.empty());
        EXPECT_EQ(autoExit, c.exitCode);
        EXPECT_TRUE(automatic.OnCancel());
        EXPECT_TRUE(autoView.questions.empty());
    }
}

TEST_F(ControllerTest, AutomaticModeAsksWhenTheWindowIsClosedDuringTheRun)
{
    controller.SetAutoMode();
    Init();
    view.portIndex = 0;
    engine.runSteps = 5;
    controller.OnKickIdle();
    engineThread.RunOne();  // check
    engineThread.RunOne();  // start
    view.answerYes = false;
    EXPECT_FALSE(controller.OnCancel());  // Exit, Esc or the close box
    EXPECT_EQ(view.questions, std::vector<std::string>{kAskDuringRun});
    RunEngine();
    EXPECT_EQ(engine.stepsDone, 5);
    EXPECT_EQ(exitCode, UpgradeResult::Success);

    // Yes during another run abandons it: OtherFailure, logged.
    Rig rig;
    FakeEngine &scripted = rig.engine;
    scripted.runSteps = 5;
    rig.view.portIndex = 0;
    rig.view.answerYes = true;
    ManualEngineThread &autoThread = rig.engineThread;
    const UpgradeResult &autoExit = rig.exitCode;
    UpgradeDialogController &automatic = rig.controller;
    automatic.SetAutoMode();
    automatic.OnInitDialog();
    automatic.OnKickIdle();
    autoThread.RunOne();
    autoThread.RunOne();
    EXPECT_TRUE(automatic.OnCancel());
    autoThread.RunAll();
    EXPECT_EQ(autoExit, UpgradeResult::OtherFailure);
    EXPECT_EQ(automatic.StoredResultText(), "Upgrade aborted");  // not "Programming failed"
    EXPECT_EQ(scripted.stops, 1);
    EXPECT_LE(scripted.stepsDone, 1);
    EXPECT_NE(Log().find("Upgrade aborted"), std::string::npos);
}

TEST_F(ControllerTest, AutomaticModeNeverAsksAndAbandonsAnUnstartedRun)
{
    // The version cannot be read: InvalidFirmware is stored and a close requested
    // while the run starts. The close must end the program with 4 without
    // asking and without a single step of the run.
    engine.versionReadable = false;
    controller.SetAutoMode();
    Init();
    view.portIndex = 0;
    controller.OnKickIdle();
    engineThread.RunOne();  // the check; the start is handed over
    EXPECT_EQ(exitCode, UpgradeResult::InvalidFirmware);
    EXPECT_EQ(view.closesPosted, 1);
    controller.OnKickIdle();
    EXPECT_TRUE(controller.OnCancel());
    EXPECT_TRUE(view.questions.empty());
    RunEngine();
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(engine.stepsDone, 0);
    EXPECT_EQ(exitCode, UpgradeResult::InvalidFirmware);
    EXPECT_EQ(Log().find("Upgrade aborted"), std::string::npos);
}

TEST_F(ControllerTest, StopSignalEndsCheckOrRunWithoutAsking)
{
    struct Case {
        const char *name;
        bool autoMode;
        int callsBeforeSignal;  // engine calls done before the signal: -1 none started
        bool logged;
        UpgradeResult exitCode;
    };
    constexpr UpgradeResult kOther = UpgradeResult::OtherFailure;
    const Case cases[] = {
        {"interactive, idle", false, -1, false, kOther},
        {"interactive, during the check", false, 0, true, kOther},
        {"interactive, during the run", false, 3, true, kOther},
        {"automatic, during the check", true, 0, true, kOther},
        {"automatic, during the start", true, 1, true, kOther},
        {"automatic, during the run", true, 4, true, kOther},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchWorkDir logDirectory;
        Rig rig;
        FakeEngine &scripted = rig.engine;
        FakeView &signalView = rig.view;
        ManualEngineThread &thread = rig.engineThread;
        const UpgradeResult &code = rig.exitCode;
        UpgradeDialogController &signalled = rig.controller;
        scripted.runSteps = 10;
        signalView.portIndex = 0;
        if (c.autoMode) {
            signalled.SetAutoMode();
        }
        signalled.OnInitDialog();
        if (c.callsBeforeSignal >= 0) {
            c.autoMode ? void(signalled.OnKickIdle()) : signalled.OnUpgrade();
            for (int i = 0; i < c.callsBeforeSignal; ++i) {
                thread.RunOne();
            }
        }
        signalled.OnStopSignal();
        // A check or step under way is asked to end at once, before the
        // engine's queued work; an idle engine is left alone.
        EXPECT_EQ(scripted.stopRequests, c.logged ? 1 : 0);
        if (c.logged) {
            EXPECT_EQ(scripted.callsBeforeStopRequest, c.callsBeforeSignal);
            EXPECT_EQ(signalled.StoredResultText(), "Upgrade aborted");
        }
        EXPECT_EQ(signalView.closesPosted, 1);
        EXPECT_TRUE(signalled.OnCancel());  // the posted close needs no question
        thread.RunAll();
        EXPECT_TRUE(signalView.questions.empty());
        EXPECT_FALSE(scripted.running);  // the port is closed
        EXPECT_EQ(scripted.stepsDone, std::max(0, c.callsBeforeSignal - 2 + 1));
        const std::string log = testsupport::ReadFileText(logDirectory.Path() / "log.txt");
        EXPECT_EQ(log.find("Upgrade aborted") != std::string::npos, c.logged) << log;
        if (c.autoMode) {
            EXPECT_EQ(code, c.exitCode);
        }
    }
}

TEST_F(ControllerTest, StopSignalWhileTheQuestionIsOpenEndsTheRun)
{
    Init();
    view.portIndex = 0;
    controller.OnUpgrade();
    engineThread.RunOne();
    engineThread.RunOne();
    view.answerYes = false;
    view.onAsk = [&] { controller.OnStopSignal(); };
    // The question box is then dismissed (No), but the close goes ahead.
    EXPECT_TRUE(controller.OnCancel());
    RunEngine();
    EXPECT_EQ(engine.stops, 1);
    EXPECT_NE(Log().find("Upgrade aborted"), std::string::npos);
}

TEST_F(ControllerTest, LogFileIsEmptiedAtStartAndAppendedPerLine)
{
    const auto log = directory.Path() / "log.txt";
    {
        std::ofstream old(log);
        old << "previous run\r\n";
    }
    Init();
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(testsupport::ReadFileText(log), "");
    ASSERT_NE(engine.sink, nullptr);
    engine.sink("Opening COM%d at %u baud\r\n", 3, 115200u);
    EXPECT_EQ(testsupport::ReadFileText(log), "Opening COM3 at 115200 baud\r\n");
    engine.sink("partial ");
    engine.sink("%s\r\n", "line");
    EXPECT_EQ(testsupport::ReadFileText(log), "Opening COM3 at 115200 baud\r\npartial line\r\n");

    // A line longer than the buffer is cut, not overrun.
    const std::string longText(5000, 'x');
    engine.sink("%s", longText.c_str());
    EXPECT_EQ(testsupport::ReadFileText(log).size(),
              std::string("Opening COM3 at 115200 baud\r\npartial line\r\n").size() + 1999);
}

}  // namespace
