#pragma once

// The main dialog's decisions, free of widgets: its settings, the state that
// says which controls are usable, what each engine result means to the
// operator (message text) or to a script (exit status), and automatic mode.
// CKorvathDlg shows what this decides and forwards the operator's actions.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine_worker.h"
#include "ports/port_limits.h"
#include "upgrade_engine.h"
#include "upgrade_result.h"

class AutoRunReport;

enum class DialogState {
    Initial,             // after start-up: Check connection still disabled
    Idle,                // after a check or a run
    Checking,            // Upgrade pressed: check and start run; Exit stays usable
    CheckingConnection,  // Check connection pressed: everything disabled
    Running,             // the engine's thread steps the run; only Exit usable
};

struct ControlStates {
    bool portList;
    bool upgrade;
    bool checkConnection;
    bool about;
    bool exit;
};

ControlStates ControlsFor(DialogState state);

// What the controller asks of the dialog.
class DialogView {
   public:
    virtual ~DialogView() = default;
    virtual void ApplyState(DialogState state) = 0;
    virtual int SelectedPortIndex() const = 0;  // -1 when nothing is selected
    virtual void SelectPortIndex(int index) = 0;
    virtual void SetProgressRange(int minimum, int maximum) = 0;
    virtual void SetProgressPos(int position) = 0;
    virtual void SetProgressText(const std::string &text) = 0;
    virtual void ShowProgressText(bool show) = 0;
    // The bar of a failed run is drawn in the error colour.
    virtual void MarkProgressFailed(bool failed) = 0;
    // The line under the bar: the firmware version, or what went wrong.
    virtual void SetVersionText(const std::string &text) = 0;
    // The line under that one: the port, baud rate and transport in use and
    // the device a check found ("COM3, 115200 baud, direct, IMEI ...,
    // hardware ID 4003"); empty when there is none.
    virtual void SetDeviceText(const std::string &text) = 0;
    // Whether Return presses Upgrade. Not after a check or run has ended, so
    // that a stray key never starts another flash of the same device.
    virtual void SetUpgradeIsDefault(bool isDefault) = 0;
    // The run's percentage in the window's title (seen in the task bar while
    // minimised); -1 for the plain title.
    virtual void SetTitleProgress(int percent) = 0;
    // An error, with the error icon and OK.
    virtual void ShowMessage(const std::string &text) = 0;
    // A plain notice, with the information icon and OK.
    virtual void ShowInformation(const std::string &text) = 0;
    // A question with Yes (true) and No; No is the default answer.
    virtual bool AskYesNo(const std::string &text) = 0;
    // Asks for the dialog to close once the current handler has returned.
    virtual void PostClose() = 0;
};

inline constexpr const auto &kBaudTable = linnox::ports::kBaudRates;
using linnox::ports::kPortCount;

// The programmer's rate when -b does not choose another.
inline constexpr int kDefaultBaudRate = 115200;
// -p preselects COM1 to COM16 only, though the list offers every port:
// command lines of scripts written for the original program mean the same.
inline constexpr int kLastCommandLinePort = 16;
inline constexpr int kProgressMax = 1000;

inline constexpr const char *kVersionLineDefault = "Device will be upgraded to latest firmware";
inline constexpr const char *kVersionLinePrefix = "Device will be upgraded to version ";
inline constexpr const char *kUpgradedLinePrefix = "Device upgraded to version ";
// Automatic mode with a display: nobody is asked anything, so the window
// says that it runs by itself and how to stop it.
inline constexpr const char *kAutoLine =
    "Upgrading by itself (-a): close the window or send SIGTERM to stop";
inline constexpr const char *kAutoVersionLine = "Upgrading by itself to version %s: close to stop";
inline constexpr const char *kUpgradeSuccessful = "Upgrade successful";
inline constexpr const char *kUpgradeFailed = "*** Upgrade FAILED ***";
inline constexpr const char *kUpgradeAborted = "Upgrade aborted";

class RunHistory;

class UpgradeDialogController {
   public:
    // In automatic mode the reported result is stored in exitResult (the
    // application's exit status).
    UpgradeDialogController(UpgradeEngine &engine, UpgradeResult &exitResult);

    // Settings, before the dialog runs.
    int SetComPort(int port);   // 1 and stored for 1..kLastCommandLinePort, else 0
    int SetBaudRate(int rate);  // 1 and stored for a rate of the baud table, else 0
    void SetDplTransport(int useDpl);
    void SetFirmwareImage(const FirmwareImage *image);
    void SetAutoMode();

    void AttachView(DialogView *view) { view_ = view; }
    // Milliseconds of a monotonic clock, for a run's elapsed and remaining
    // time (a fake in tests).
    using MsClock = std::function<std::int64_t()>;
    void SetClock(MsClock clock) { clock_ = std::move(clock); }
    // Where every engine call of a check or a run is made.
    void AttachEngineThread(EngineThread *thread) { engineThread_ = thread; }
    // Automatic mode: progress, port problems and the closing summary go
    // here as well (never into "log.txt").
    void AttachAutoReport(AutoRunReport *report) { report_ = report; }
    // Each upgrade attempt goes into history as well: a header when it
    // starts, the result when it ends (the engine's lines come through the
    // log sink). None by default.
    void AttachRunHistory(RunHistory *history, std::string programVersion)
    {
        history_ = history;
        programVersion_ = std::move(programVersion);
    }
    // What a port leads to, for the history's header ("COM<n>" when unset).
    using PortDescriber = std::function<std::string(int port)>;
    void SetPortDescriber(PortDescriber describe) { describePort_ = std::move(describe); }
    // Prints the summary of the stored result; call once the dialog closed.
    void FinishAutoReport();

    // Handlers.
    int OnInitDialog();
    void OnUpgrade();
    void OnCheckConnection();
    // Called every few tenths of a second while a check runs: the bar says
    // what it is doing.
    void OnCheckTick();
    // The bar's text during a run: percentage, elapsed and remaining time.
    static std::string RunProgressText(int position, std::int64_t elapsedMs);
    // The line a run uses: "COM3, 115200 baud, DPL link" (or "direct").
    static std::string LinkText(int port, std::uint32_t baud, int useDpl);
    // "IMEI 123456789012345, hardware ID 7", of what is known; empty when
    // nothing is.
    static std::string DeviceText(const DeviceIdentity &device);
    // The bar's text for a phase of the check on port, at baud.
    static std::string PhaseText(UpgCheckPhase phase, int port, std::uint32_t baud);
    // The operator chose the port at index in the list.
    void OnPortChosen(int index);
    // Called once the dialog's event loop runs; starts the upgrade of
    // automatic mode.
    void OnKickIdle();
    // Exit button, and Esc / close box / close request: true when the
    // dialog is to close.
    bool OnOK() { return MayClose(); }
    bool OnCancel() { return MayClose(); }
    // SIGINT or SIGTERM: ends a check or run without asking (the port is
    // closed and "Upgrade aborted" logged) and closes the dialog.
    void OnStopSignal();

    // Interactive mode shows a failure in a message box; automatic mode
    // stores the result and closes the dialog.
    void ReportResult(UpgradeResult result);

    // What a result of CheckConnection or StartProgramming means.
    static UpgradeResult ResultOf(UpgResult engineResult);
    // Message box text of a result; empty for Success.
    static std::string MessageFor(UpgradeResult result);
    // The text a result stands for: "Upgrade successful" for Success.
    static std::string ResultText(UpgradeResult result);
    // The text of the stored result: "Upgrade aborted" after an abort.
    std::string StoredResultText() const;

    int Port() const { return port_; }
    int BaudRate() const { return baudRate_; }
    int UseDpl() const { return useDpl_; }
    bool AutoMode() const { return autoMode_; }
    // Automatic mode closes the dialog because its result is in (not on a
    // stop signal or an operator's close).
    bool ClosingWithResult() const { return closingWithResult_; }
    bool Upgrading() const { return upgrading_; }
    // A check or run is under way on the engine's thread.
    bool Busy() const;
    DialogState State() const { return state_; }
    const FirmwareImage *Image() const { return image_; }

   private:
    // The port picked in the list as a port number, 0 when none is.
    int SelectedPort() const;
    // The port a new check or run goes to; 0 when nothing may start now (a
    // check or run under way, or stopping) or no port is selected, which is
    // reported.
    int PortToStartOn();

    struct StepAnswer {
        int stepped;     // Step's result
        int inProgress;  // GetProgress's result after the step
        int position;
        RunFigures figures;
        std::string failure;  // RunFailure's line after a failed step
    };

    void Enter(DialogState state);
    void ShowFirmwareVersion();
    bool MayClose();
    // The abort question, with what an abort now leaves the device in.
    std::string AbortQuestion() const;
    // A check or run has ended: the dialog is idle and Return no longer
    // means Upgrade.
    void EndBusy();
    // The line under the bar tells what went wrong until the next start.
    void KeepReason(const std::string &reason);
    void NotePortProblem(UpgradeResult result);
    // A check or start that failed: noted, reported, and the dialog idle again.
    void EndWithEngineFailure(UpgradeResult result);
    std::string MessageWithReason(UpgradeResult result);
    // The line kept next to the bar after a failed check or start: the
    // engine's own reason when it found one, else the result's message.
    std::string FailureLine(UpgradeResult result);
    // Something the operator must know that is no result (the log cannot be
    // written): standard error in automatic mode, a message box otherwise.
    void TellOperator(const std::string &line);
    // Says once when lines of this run could not be written to the log.
    void TellLostLogLines();
    // Answers from the engine's thread.
    void OnChecked(UpgResult checked, const DeviceIdentity &device, int port, std::uint32_t baud);
    void OnStarted(UpgResult started);
    void OnConnectionChecked(UpgResult checked, const DeviceIdentity &device);
    // The device line: the line in use and what is known of the device.
    void ShowDeviceLine(int port, std::uint32_t baud);
    // After a failed check: the device line when the check found something
    // of the device (its IMEI before an unsupported hardware ID).
    void ShowDeviceFound(int port, std::uint32_t baud);
    void SubmitStep();
    void OnStepped(const StepAnswer &answer);
    // Stops the run (or the check) after the engine's current call.
    void Abort(bool logIt);
    void CloseAgreed();
    void BeginHistoryAttempt(int port, std::uint32_t baud);
    // The history's result line of the open attempt, which it closes; empty
    // when there is none.
    std::string TakeHistoryEnd(UpgradeResult result, bool aborted = false);
    void EndHistoryAttempt(UpgradeResult result);

    UpgradeEngine &engine_;
    UpgradeResult &exitResult_;
    DialogView *view_ = nullptr;
    EngineThread *engineThread_ = nullptr;
    AutoRunReport *report_ = nullptr;
    RunHistory *history_ = nullptr;
    std::string programVersion_;
    PortDescriber describePort_;
    bool attemptOpen_ = false;
    bool closingWithResult_ = false;  // the history holds the header of an attempt not yet ended
    DialogState state_ = DialogState::Initial;
    bool upgrading_ = false;
    bool autoMode_ = false;
    bool autoStartPending_ = false;
    bool stopping_ = false;         // the check or run is being abandoned
    bool closeAgreed_ = false;      // the next close request needs no question
    bool closeAfterCheck_ = false;  // a close request came during Check connection
    bool aborted_ = false;          // the operator or a stop signal abandoned a check or run
    int checkPort_ = 0;             // the port of the check under way
    std::string startNotice_;       // told once the window is on screen
    std::string deviceText_;        // the device the last check found (DeviceText)
    int resultPortIndex_ = -1;      // the port whose result the bar shows, -1 for none
    std::string versionText_ = kVersionLineDefault;  // the version line's own text
    std::string version_;                            // the image's version, once read
    int devicesUpgraded_ = 0;                        // since the program started
    std::int64_t runStartMs_ = 0;
    MsClock clock_;
    bool versionDisplayArmed_ = false;
    int port_ = 1;
    int baudRate_ = kDefaultBaudRate;  // one of kBaudTable
    int useDpl_ = 0;
    const FirmwareImage *image_ = nullptr;
};
