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
constexpr const char *kUnknownDeviceFamily = "????";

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
    std::snprintf(buffer, sizeof buffer, text.c_str(), kUnknownDeviceFamily);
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

void KorvathController::ReportResult(int code)
{
    if (autoMode_) {
        exitCode_ = code;
        closePending_ = true;
        view_->PostClose();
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
    char version[kVersionCapacity] = {};
    if (engine_.GetVersion(image_, version, kVersionCapacity)) {
        view_->SetVersionText(std::string(kVersionLinePrefix) + version);
    } else {
        ReportResult(4);
    }
}

void KorvathController::OnUpgrade()
{
    const int port = view_->SelectedPortIndex() + 1;
    if (port < 1 || port > kPortCount) {
        ReportResult(1);
        return;
    }
    const auto baud = static_cast<std::uint32_t>(BaudRate());
    if (report_ != nullptr) {
        report_->Begin(baud);
    }
    Enter(DialogState::Checking);
    const int checked = engine_.CheckConnection(useDpl_, static_cast<std::uint8_t>(port), baud);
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
    const int started =
        engine_.StartProgramming(useDpl_, static_cast<std::uint8_t>(port), baud, image_);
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
}

void KorvathController::OnCheckConnection()
{
    const int port = view_->SelectedPortIndex() + 1;
    if (port < 1 || port > kPortCount) {
        ReportResult(1);
        return;
    }
    Enter(DialogState::CheckingConnection);
    const int checked = engine_.CheckConnection(useDpl_, static_cast<std::uint8_t>(port),
                                                static_cast<std::uint32_t>(BaudRate()));
    if (checked == 0) {
        ShowFirmwareVersion();
        view_->ShowMessage(std::string(LoadString(IDS_CONNECTION_OK)));
    } else {
        ReportResult(ReportCodeOf(checked));
    }
    Enter(DialogState::Idle);
    view_->FocusCheckButton();
}

int KorvathController::OnKickIdle()
{
    // Once a result has been stored, nothing may overwrite it or send
    // another command before the close request is handled.
    if (closePending_) {
        return 0;
    }
    if (autoStartPending_) {
        autoStartPending_ = false;
        OnUpgrade();
        return RunInProgress() ? 1 : 0;
    }
    const int stepped = engine_.Step();
    if (stepped == 0 && upgrading_) {
        view_->SetProgressPos(kProgressMax);
        view_->SetProgressText(kUpgradeFailed);
        upgrading_ = false;
        Enter(DialogState::Idle);
        if (autoMode_) {
            ReportResult(7);
        }
        return 0;
    }
    int position = 0;
    if (engine_.GetProgress(&position) == 1) {
        view_->SetProgressPos(position);
        if (report_ != nullptr) {
            report_->Progress(engine_.Figures());
        }
        return 1;
    }
    if (upgrading_) {
        upgrading_ = false;
        view_->SetProgressPos(kProgressMax);
        view_->SetProgressText(kUpgradeSuccessful);
        Enter(DialogState::Idle);
    }
    if (autoMode_) {
        ReportResult(0);
    }
    return 0;
}

bool KorvathController::MayClose()
{
    if (RunInProgress()) {
        // Automatic mode never asks: a script would wait forever. The close
        // request that a stored result posts ends the program with that
        // result, and the run is abandoned before its next step.
        if (!autoMode_ && !view_->AskYesNo(std::string(LoadString(IDS_ABORT_UPGRADE)))) {
            return false;
        }
        engine_.Stop();
    }
    return true;
}
