#include "korvath_controller.h"

#include <cstdio>

#include "auto_run_report.h"
#include "log_file.h"
#include "string_table.h"

namespace {

struct StateControls {
    DialogState state;
    ControlStates controls;
};

constexpr StateControls kStateControls[] = {
    //                                 port   upgrade check  about  exit
    {DialogState::Initial, {true, true, false, true, true}},
    {DialogState::Idle, {true, true, true, true, true}},
    {DialogState::Checking, {false, false, false, false, true}},
    {DialogState::CheckingConnection, {false, false, false, false, false}},
    {DialogState::Running, {false, false, false, false, true}},
};

// Report codes to the string shown in interactive mode; the exit code in
// automatic mode is the report code itself.
constexpr int kReportMessages[] = {
    0,
    IDS_COM_OPEN_FAILED,
    IDS_BAUD_NOT_SUPPORTED,
    IDS_NOT_CONNECTED,
    IDS_INVALID_FIRMWARE,
    IDS_HW_NOT_SUPPORTED,
    IDS_NO_HARDWARE_ID,
    IDS_PROGRAMMING_FAILED,
    IDS_PROGRAMMING_FAILED,
    IDS_WRONG_DEVICE,
};

// Engine results 0..9 to report codes; anything else is 8. Result 9, a
// device whose hardware ID changed between the two checks, is a failed
// programming run (nothing was erased).
constexpr int kEngineReportCodes[] = {0, 8, 1, 2, 3, 6, 5, 9, 8, 7};

constexpr int kVersionCapacity = 36;
// An upgrade abandoned by the operator or a stop signal ends like any other
// failure without a result of its own.
constexpr int kAbortedExitCode = 8;
// The devices this programmer programs, named in message 9.
constexpr const char *kDeviceFamily = "LBT";

}  // namespace

ControlStates ControlsFor(DialogState state)
{
    for (const StateControls &entry : kStateControls) {
        if (entry.state == state) {
            return entry.controls;
        }
    }
    return {};
}

KorvathController::KorvathController(UpgradeEngine &engine, int &exitCode)
    : engine_(engine), exitCode_(exitCode)
{
}

int KorvathController::SetComPort(int port)
{
    if (port < 1 || port > 16) {
        return 0;
    }
    port_ = port;
    return 1;
}

int KorvathController::SetBaudRate(int rate)
{
    for (std::size_t i = 0; i < kBaudTable.size(); ++i) {
        if (kBaudTable[i] == rate) {
            baudIndex_ = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

void KorvathController::SetDplTransport(int useDpl)
{
    useDpl_ = useDpl;
}

void KorvathController::SetFirmwareImage(const FirmwareImage *image)
{
    image_ = image;
}

void KorvathController::SetAutoMode()
{
    autoMode_ = true;
    autoStartPending_ = true;
}

void KorvathController::Enter(DialogState state)
{
    state_ = state;
    view_->ApplyState(state);
}

int KorvathController::ReportCodeOf(int engineResult)
{
    if (engineResult < 0 || engineResult >= static_cast<int>(std::size(kEngineReportCodes))) {
        return 8;
    }
    return kEngineReportCodes[engineResult];
}

std::string KorvathController::MessageFor(int code)
{
    if (code == 0) {
        return {};
    }
    if (code < 0 || code >= static_cast<int>(std::size(kReportMessages))) {
        return std::string(LoadString(IDS_PROGRAMMING_FAILED));
    }
    const std::string text(LoadString(kReportMessages[code]));
    if (kReportMessages[code] != IDS_WRONG_DEVICE) {
        return text;
    }
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, text.c_str(), kDeviceFamily);
    return buffer;
}

std::string KorvathController::ResultText(int code)
{
    return code == 0 ? std::string(kUpgradeSuccessful) : MessageFor(code);
}

void KorvathController::FinishAutoReport()
{
    if (report_ != nullptr) {
        report_->Finish(exitCode_, ResultText(exitCode_), engine_.Figures());
    }
}

void KorvathController::NotePortProblem(int reportCode, int port)
{
    if (report_ == nullptr || reportCode != 1) {
        return;
    }
    const std::string line = engine_.DescribePortProblem(static_cast<std::uint8_t>(port));
    if (!line.empty()) {
        report_->Note(line);
    }
}

void KorvathController::TellOperator(const std::string &line)
{
    if (report_ != nullptr) {
        report_->Note(line);
    } else if (!autoMode_) {
        view_->ShowMessage(line);
    }
}

bool KorvathController::Busy() const
{
    return state_ == DialogState::Checking || state_ == DialogState::CheckingConnection ||
           state_ == DialogState::Running;
}

void KorvathController::CloseAgreed()
{
    closeAgreed_ = true;
    view_->PostClose();
}

void KorvathController::ReportResult(int code)
{
    if (autoMode_) {
        exitCode_ = code;
        CloseAgreed();
        return;
    }
    if (code != 0) {
        view_->ShowMessage(MessageWithReason(code));
    }
}

std::string KorvathController::MessageWithReason(int code)
{
    // A port that cannot be opened says why (missing device, dialout group,
    // a named holder), as log.txt does: the operator needs that to act.
    const int port = view_->SelectedPortIndex() + 1;
    if (code != 1 || port < 1 || port > kPortCount) {
        return MessageFor(code);
    }
    const std::string reason = engine_.DescribePortProblem(static_cast<std::uint8_t>(port));
    return reason.empty() ? MessageFor(code) : MessageFor(code) + "\n\n" + reason;
}

int KorvathController::OnInitDialog()
{
    upgrading_ = false;
    Enter(DialogState::Initial);
    view_->SelectPortIndex(port_ - 1);
    view_->SetProgressRange(0, kProgressMax);
    view_->SetProgressText(" ");
    const std::string logProblem = ResetLogFile();
    engine_.SetLogSink(&LogToFile);
    if (!logProblem.empty()) {
        TellOperator(logProblem);
    }
    ShowFirmwareVersion();
    return 1;
}

void KorvathController::ShowFirmwareVersion()
{
    // The first call, from OnInitDialog, only arms the display: the version
    // can be read only once a check has identified the device.
    if (!versionDisplayArmed_) {
        versionDisplayArmed_ = true;
        return;
    }
    // The engine's thread is between calls here (a check has just
    // answered), so this call is still the engine's only one.
    char version[kVersionCapacity] = {};
    if (engine_.GetVersion(image_, version, kVersionCapacity)) {
        view_->SetVersionText(std::string(kVersionLinePrefix) + version);
    } else {
        ReportResult(4);
    }
}

void KorvathController::OnUpgrade()
{
    if (Busy() || stopping_) {
        return;
    }
    const int port = view_->SelectedPortIndex() + 1;
    if (port < 1 || port > kPortCount) {
        ReportResult(1);
        return;
    }
    const auto baud = static_cast<std::uint32_t>(BaudRate());
    if (report_ != nullptr) {
        report_->Begin(baud);
    }
    // Grey out and clear the last run's result before the check starts.
    Enter(DialogState::Checking);
    view_->MarkProgressFailed(false);
    view_->SetProgressPos(0);
    view_->SetProgressText(" ");
    const int useDpl = useDpl_;
    engineThread_->Submit([this, useDpl, port, baud]() -> EngineAnswer {
        const int checked = engine_.CheckConnection(useDpl, static_cast<std::uint8_t>(port), baud);
        return [this, checked, port, baud] { OnChecked(checked, port, baud); };
    });
}

void KorvathController::OnChecked(int checked, int port, std::uint32_t baud)
{
    if (stopping_) {
        return;
    }
    if (checked != 0) {
        NotePortProblem(ReportCodeOf(checked), port);
        ReportResult(ReportCodeOf(checked));
        Enter(DialogState::Idle);
        return;
    }
    // An unreadable version is reported but does not stop the upgrade;
    // only a missing image does.
    ShowFirmwareVersion();
    if (image_ == nullptr) {
        ReportResult(4);
        Enter(DialogState::Idle);
        return;
    }
    const int useDpl = useDpl_;
    const FirmwareImage *image = image_;
    engineThread_->Submit([this, useDpl, port, baud, image]() -> EngineAnswer {
        const int started =
            engine_.StartProgramming(useDpl, static_cast<std::uint8_t>(port), baud, image);
        return [this, started, port] { OnStarted(started, port); };
    });
}

void KorvathController::OnStarted(int started, int port)
{
    if (stopping_) {
        return;
    }
    if (started != 0) {
        NotePortProblem(ReportCodeOf(started), port);
        ReportResult(ReportCodeOf(started));
        Enter(DialogState::Idle);
        return;
    }
    upgrading_ = true;
    Enter(DialogState::Running);
    view_->SetProgressText("");
    view_->ShowProgressText(true);
    SubmitStep();
}

void KorvathController::SubmitStep()
{
    engineThread_->Submit([this]() -> EngineAnswer {
        StepAnswer answer{};
        answer.stepped = engine_.Step();
        answer.inProgress = engine_.GetProgress(&answer.position);
        answer.figures = engine_.Figures();
        return [this, answer] { OnStepped(answer); };
    });
}

void KorvathController::OnStepped(const StepAnswer &answer)
{
    if (stopping_) {
        return;
    }
    if (answer.stepped == 0) {
        view_->SetProgressPos(kProgressMax);
        view_->SetProgressText(kUpgradeFailed);
        view_->MarkProgressFailed(true);
        upgrading_ = false;
        Enter(DialogState::Idle);
        if (autoMode_) {
            ReportResult(7);
        }
        return;
    }
    if (answer.inProgress == 1) {
        view_->SetProgressPos(answer.position);
        if (report_ != nullptr) {
            report_->Progress(answer.figures);
        }
        SubmitStep();
        return;
    }
    upgrading_ = false;
    view_->SetProgressPos(kProgressMax);
    view_->SetProgressText(kUpgradeSuccessful);
    Enter(DialogState::Idle);
    if (autoMode_) {
        ReportResult(0);
    }
}

void KorvathController::OnCheckConnection()
{
    if (Busy() || stopping_) {
        return;
    }
    const int port = view_->SelectedPortIndex() + 1;
    if (port < 1 || port > kPortCount) {
        ReportResult(1);
        return;
    }
    Enter(DialogState::CheckingConnection);
    const int useDpl = useDpl_;
    const auto baud = static_cast<std::uint32_t>(BaudRate());
    engineThread_->Submit([this, useDpl, port, baud]() -> EngineAnswer {
        const int checked = engine_.CheckConnection(useDpl, static_cast<std::uint8_t>(port), baud);
        return [this, checked] { OnConnectionChecked(checked); };
    });
}

void KorvathController::OnConnectionChecked(int checked)
{
    if (stopping_) {
        return;
    }
    Enter(DialogState::Idle);
    if (closeAfterCheck_) {
        // The operator asked to leave while the check ran.
        CloseAgreed();
        return;
    }
    if (checked == 0) {
        ShowFirmwareVersion();
        view_->ShowInformation(std::string(LoadString(IDS_CONNECTION_OK)));
    } else {
        ReportResult(ReportCodeOf(checked));
    }
}

int KorvathController::OnKickIdle()
{
    if (autoStartPending_ && !closeAgreed_ && !stopping_) {
        autoStartPending_ = false;
        OnUpgrade();
    }
    return 0;
}

void KorvathController::Abort(bool logIt)
{
    if (stopping_) {
        return;
    }
    stopping_ = true;
    upgrading_ = false;
    // Queued behind the engine's current call: no further command is sent,
    // and the link the run holds is closed.
    engineThread_->Submit([this, logIt]() -> EngineAnswer {
        engine_.Stop();
        if (logIt) {
            LogToFile("\r\nUpgrade aborted\r\n");
        }
        return {};
    });
}

void KorvathController::OnStopSignal()
{
    if (closeAgreed_) {
        return;  // closing already, with a result of its own
    }
    if (Busy()) {
        Abort(true);
    }
    if (autoMode_) {
        exitCode_ = kAbortedExitCode;
    }
    CloseAgreed();
}

bool KorvathController::MayClose()
{
    if (closeAgreed_) {
        // A stored result or a stop signal: the program's own close.
        if (Busy()) {
            Abort(false);
        }
        return true;
    }
    if (state_ == DialogState::CheckingConnection) {
        // Nothing to abandon: the request is carried out when the check ends.
        closeAfterCheck_ = true;
        return false;
    }
    if (!Busy()) {
        return true;
    }
    // A check or run on its way: automatic mode asks as well, so that a
    // stray key in its window never ends an unattended upgrade; scripts
    // stop it with SIGTERM.
    const bool yes = view_->AskYesNo(std::string(LoadString(IDS_ABORT_UPGRADE)));
    if (stopping_) {
        return true;  // a stop signal came while the question was open
    }
    if (!yes) {
        return false;
    }
    Abort(true);
    if (autoMode_) {
        exitCode_ = kAbortedExitCode;
    }
    return true;
}
