#include "upgrade_dialog_controller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

#include "auto_run_report.h"
#include "log_file.h"
#include "run_history.h"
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

// The message box text of each failure in interactive mode; a result not
// listed shows "Programming failed".
struct ResultMessage {
    UpgradeResult result;
    int stringId;
};

constexpr ResultMessage kResultMessages[] = {
    {UpgradeResult::PortNotOpened, IDS_COM_OPEN_FAILED},
    {UpgradeResult::BaudNotSupported, IDS_BAUD_NOT_SUPPORTED},
    {UpgradeResult::NoAnswer, IDS_NOT_CONNECTED},
    {UpgradeResult::InvalidFirmware, IDS_INVALID_FIRMWARE},
    {UpgradeResult::HardwareNotSupported, IDS_HW_NOT_SUPPORTED},
    {UpgradeResult::NoHardwareId, IDS_NO_HARDWARE_ID},
    {UpgradeResult::ProgrammingFailed, IDS_PROGRAMMING_FAILED},
    {UpgradeResult::OtherFailure, IDS_PROGRAMMING_FAILED},
    {UpgradeResult::NoValidImei, IDS_WRONG_DEVICE},
};

// What each engine result of CheckConnection and StartProgramming means here;
// one not listed is OtherFailure.
struct EngineResultEntry {
    UpgResult engine;
    UpgradeResult result;
};

constexpr EngineResultEntry kEngineResults[] = {
    {UpgResult::Ok, UpgradeResult::Success},  // identified, or the run has started
    {UpgResult::Busy, UpgradeResult::OtherFailure},
    {UpgResult::PortOpenFailed, UpgradeResult::PortNotOpened},
    {UpgResult::BaudOpenFailed, UpgradeResult::BaudNotSupported},
    {UpgResult::NoAnswer, UpgradeResult::NoAnswer},
    {UpgResult::GetIdFailed, UpgradeResult::NoHardwareId},
    {UpgResult::HwNotSupported, UpgradeResult::HardwareNotSupported},
    {UpgResult::NoImei, UpgradeResult::NoValidImei},
    {UpgResult::NoImage, UpgradeResult::OtherFailure},
    // A failed programming run, though nothing was erased.
    {UpgResult::HardwareChanged, UpgradeResult::ProgrammingFailed},
    // Only ever seen after an abort, which reports itself.
    {UpgResult::Stopped, UpgradeResult::OtherFailure},
};

// What the bar says while a check runs; %d is the port, then the baud rate.
struct PhaseEntry {
    UpgCheckPhase phase;
    const char *format;
};

constexpr PhaseEntry kPhaseTexts[] = {
    {UpgCheckPhase::Opening, "Opening COM%d..."},
    {UpgCheckPhase::Pinging, "Calling the programmer on COM%d at %u baud..."},
    {UpgCheckPhase::TryingBaud, "Looking for the device on COM%d at %u baud..."},
    {UpgCheckPhase::ReadingImei, "Reading the device's IMEI..."},
    {UpgCheckPhase::Switching, "Switching the device to its programmer..."},
    {UpgCheckPhase::Identifying, "Identifying the device..."},
};

// The version line shows at most 35 characters of the image's version; the
// image shortens a longer one by its own rule. With the NUL: the capacity.
constexpr std::uint32_t kShownVersionChars = 35;
constexpr std::uint32_t kVersionCapacity = kShownVersionChars + 1;
// An upgrade abandoned by the operator or a stop signal ends like any other
// failure without a result of its own.
constexpr UpgradeResult kAbortedResult = UpgradeResult::OtherFailure;
// The devices this programmer programs, named in the NoValidImei message.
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

UpgradeDialogController::UpgradeDialogController(UpgradeEngine &engine, UpgradeResult &exitResult)
    : engine_(engine), exitResult_(exitResult), clock_([] {
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
      })
{
}

int UpgradeDialogController::SetComPort(int port)
{
    if (port < 1 || port > kLastCommandLinePort) {
        return 0;
    }
    port_ = port;
    return 1;
}

int UpgradeDialogController::SetBaudRate(int rate)
{
    if (std::find(kBaudTable.begin(), kBaudTable.end(), rate) == kBaudTable.end()) {
        return 0;
    }
    baudRate_ = rate;
    return 1;
}

void UpgradeDialogController::SetDplTransport(int useDpl)
{
    useDpl_ = useDpl;
}

void UpgradeDialogController::SetFirmwareImage(const FirmwareImage *image)
{
    image_ = image;
}

void UpgradeDialogController::SetAutoMode()
{
    autoMode_ = true;
    autoStartPending_ = true;
}

void UpgradeDialogController::Enter(DialogState state)
{
    state_ = state;
    view_->ApplyState(state);
}

UpgradeResult UpgradeDialogController::ResultOf(UpgResult engineResult)
{
    for (const EngineResultEntry &entry : kEngineResults) {
        if (entry.engine == engineResult) {
            return entry.result;
        }
    }
    return UpgradeResult::OtherFailure;
}

std::string UpgradeDialogController::MessageFor(UpgradeResult result)
{
    if (result == UpgradeResult::Success) {
        return {};
    }
    int stringId = IDS_PROGRAMMING_FAILED;
    for (const ResultMessage &entry : kResultMessages) {
        if (entry.result == result) {
            stringId = entry.stringId;
            break;
        }
    }
    const std::string text(LoadString(stringId));
    if (stringId != IDS_WRONG_DEVICE) {
        return text;
    }
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, text.c_str(), kDeviceFamily);
    return buffer;
}

std::string UpgradeDialogController::ResultText(UpgradeResult result)
{
    return result == UpgradeResult::Success ? std::string(kUpgradeSuccessful) : MessageFor(result);
}

void UpgradeDialogController::TellLostLogLines()
{
    if (const std::string problem = TakeLogWriteProblem(); !problem.empty()) {
        TellOperator(problem);
    }
}

std::string UpgradeDialogController::StoredResultText() const
{
    return aborted_ ? std::string(kUpgradeAborted) : ResultText(exitResult_);
}

void UpgradeDialogController::FinishAutoReport()
{
    TellLostLogLines();
    if (report_ != nullptr) {
        report_->Finish(exitResult_, StoredResultText(), engine_.Figures());
    }
}

namespace {

// Results the port's state may explain: it cannot be opened, or another
// program reading it took the device's answers.
bool PortMayExplain(UpgradeResult result)
{
    return result == UpgradeResult::PortNotOpened || result == UpgradeResult::NoAnswer;
}

}  // namespace

void UpgradeDialogController::NotePortProblem(UpgradeResult result)
{
    if (report_ == nullptr || !PortMayExplain(result)) {
        return;
    }
    const std::string line = engine_.LastPortProblem();
    if (!line.empty()) {
        report_->Note(line);
    }
}

void UpgradeDialogController::EndWithEngineFailure(UpgradeResult result)
{
    NotePortProblem(result);
    ReportResult(result);
    view_->SetProgressText(" ");
    KeepReason(FailureLine(result));
    EndBusy();
}

void UpgradeDialogController::EndBusy()
{
    Enter(DialogState::Idle);
    view_->SetUpgradeIsDefault(false);
    resultPortIndex_ = view_->SelectedPortIndex();
}

void UpgradeDialogController::KeepReason(const std::string &reason)
{
    view_->SetVersionText(reason);
}

namespace {

std::string MinutesSeconds(std::int64_t ms)
{
    const std::int64_t seconds = (ms + 500) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

std::string UpgradeDialogController::RunProgressText(int position, std::int64_t elapsedMs)
{
    const std::string percent = std::to_string(position / 10) + "%";
    std::string text = percent + " \u2013 " + MinutesSeconds(elapsedMs) + " elapsed";
    // The rest is estimated from the pace so far, once there is one.
    if (position > 0 && position < kProgressMax) {
        const std::int64_t leftMs = elapsedMs * (kProgressMax - position) / position;
        text += ", about " + MinutesSeconds(leftMs) + " left";
    }
    return text;
}

std::string UpgradeDialogController::LinkText(int port, std::uint32_t baud, int useDpl)
{
    return "COM" + std::to_string(port) + ", " + std::to_string(baud) + " baud, " +
           (useDpl != 0 ? "DPL link" : "direct");
}

std::string UpgradeDialogController::DeviceText(const DeviceIdentity &device)
{
    std::string text;
    if (!device.imei.empty()) {
        text = "IMEI " + device.imei;
    }
    if (device.hardwareId >= 0) {
        text += (text.empty() ? "" : ", ") + std::string("hardware ID ") +
                std::to_string(device.hardwareId);
    }
    return text;
}

void UpgradeDialogController::ShowDeviceLine(int port, std::uint32_t baud)
{
    std::string line = LinkText(port, baud, useDpl_);
    if (!deviceText_.empty()) {
        line += ", " + deviceText_;
    }
    view_->SetDeviceText(line);
}

void UpgradeDialogController::ShowDeviceFound(int port, std::uint32_t baud)
{
    if (!deviceText_.empty()) {
        ShowDeviceLine(port, baud);
    }
}

std::string UpgradeDialogController::PhaseText(UpgCheckPhase phase, int port, std::uint32_t baud)
{
    for (const PhaseEntry &entry : kPhaseTexts) {
        if (entry.phase == phase) {
            char text[100];
            std::snprintf(text, sizeof text, entry.format, port, baud);
            return text;
        }
    }
    return " ";
}

void UpgradeDialogController::OnCheckTick()
{
    if (state_ != DialogState::Checking && state_ != DialogState::CheckingConnection) {
        return;
    }
    std::uint32_t baud = 0;
    const UpgCheckPhase phase = engine_.Phase(&baud);
    view_->SetProgressText(PhaseText(phase, checkPort_, baud));
}

void UpgradeDialogController::OnPortChosen(int index)
{
    if (Busy() || index == resultPortIndex_) {
        return;
    }
    // The result on screen belongs to the port that was flashed, not this one.
    resultPortIndex_ = -1;
    view_->MarkProgressFailed(false);
    view_->SetProgressPos(0);
    view_->SetProgressText(" ");
    view_->SetVersionText(versionText_);
    view_->SetDeviceText("");
    view_->SetUpgradeIsDefault(true);
}

void UpgradeDialogController::TellOperator(const std::string &line)
{
    if (report_ != nullptr) {
        report_->Note(line);
    } else if (!autoMode_) {
        view_->ShowMessage(line);
    }
}

bool UpgradeDialogController::Busy() const
{
    return state_ == DialogState::Checking || state_ == DialogState::CheckingConnection ||
           state_ == DialogState::Running;
}

int UpgradeDialogController::SelectedPort() const
{
    const int port = view_->SelectedPortIndex() + 1;
    return port >= 1 && port <= kPortCount ? port : 0;
}

int UpgradeDialogController::PortToStartOn()
{
    if (Busy() || stopping_) {
        return 0;
    }
    const int port = SelectedPort();
    if (port == 0) {
        ReportResult(UpgradeResult::PortNotOpened);
    }
    return port;
}

void UpgradeDialogController::CloseAgreed()
{
    closeAgreed_ = true;
    view_->PostClose();
}

void UpgradeDialogController::BeginHistoryAttempt(int port, std::uint32_t baud)
{
    if (history_ == nullptr) {
        return;
    }
    RunHeader header;
    header.programVersion = programVersion_;
    header.imageVersion = version_.empty() ? "unknown" : version_;
    header.device = describePort_ ? describePort_(port) : "COM" + std::to_string(port);
    header.baudRate = static_cast<int>(baud);
    header.transport = useDpl_ != 0 ? "DPL" : "AT";
    history_->BeginAttempt(header);
    attemptOpen_ = true;
}

std::string UpgradeDialogController::TakeHistoryEnd(UpgradeResult result, bool aborted)
{
    if (history_ == nullptr || !attemptOpen_) {
        return {};
    }
    attemptOpen_ = false;
    std::string line = result == UpgradeResult::Success ? kUpgradeSuccessful
                       : aborted                        ? kUpgradeAborted
                                                        : MessageFor(result);
    for (char &c : line) {
        c = c == '\n' ? ' ' : c;
    }
    return line + " (status " + std::to_string(ExitStatusOf(result)) + ")";
}

void UpgradeDialogController::EndHistoryAttempt(UpgradeResult result)
{
    const std::string line = TakeHistoryEnd(result);
    if (!line.empty()) {
        history_->EndAttempt(line);
    }
}

void UpgradeDialogController::ReportResult(UpgradeResult result)
{
    EndHistoryAttempt(result);
    TellLostLogLines();
    if (autoMode_) {
        exitResult_ = result;
        closingWithResult_ = !closeAgreed_;
        CloseAgreed();
        return;
    }
    if (result != UpgradeResult::Success) {
        view_->ShowMessage(MessageWithReason(result));
    }
}

std::string UpgradeDialogController::MessageWithReason(UpgradeResult result)
{
    // A port that cannot be opened says why (missing device, dialout group,
    // a named holder), as log.txt does: the operator needs that to act. With
    // no port selected the engine tried nothing, and its last reason belongs
    // to an earlier attempt.
    if (!PortMayExplain(result) || SelectedPort() == 0) {
        return MessageFor(result);
    }
    const std::string reason = engine_.LastPortProblem();
    return reason.empty() ? MessageFor(result) : MessageFor(result) + "\n\n" + reason;
}

std::string UpgradeDialogController::FailureLine(UpgradeResult result)
{
    const std::string reason =
        PortMayExplain(result) && SelectedPort() != 0 ? engine_.LastPortProblem() : "";
    return reason.empty() ? MessageFor(result) : reason;
}

int UpgradeDialogController::OnInitDialog()
{
    upgrading_ = false;
    Enter(DialogState::Initial);
    view_->SelectPortIndex(port_ - 1);
    view_->SetProgressRange(0, kProgressMax);
    view_->SetProgressText(" ");
    if (autoMode_) {
        versionText_ = kAutoLine;
        view_->SetVersionText(versionText_);
    }
    const std::string logProblem = ResetLogFile();
    engine_.SetLogSink(&LogToFile);
    if (!logProblem.empty() && (report_ != nullptr || autoMode_)) {
        TellOperator(logProblem);
    } else if (!logProblem.empty()) {
        // A box of its own, as a sentence, once the window it belongs to shows.
        startNotice_ = logProblem;
        startNotice_[0] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(logProblem[0])));
    }
    ShowFirmwareVersion();
    return 1;
}

void UpgradeDialogController::ShowFirmwareVersion()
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
        version_ = version;
        if (autoMode_) {
            char line[120];
            std::snprintf(line, sizeof line, kAutoVersionLine, version);
            versionText_ = line;
        } else {
            versionText_ = std::string(kVersionLinePrefix) + version;
        }
        view_->SetVersionText(versionText_);
    } else {
        ReportResult(UpgradeResult::InvalidFirmware);
    }
}

void UpgradeDialogController::OnUpgrade()
{
    const int port = PortToStartOn();
    if (port == 0) {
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
    view_->SetProgressText(PhaseText(UpgCheckPhase::Opening, port, 0));
    view_->SetVersionText(versionText_);
    view_->SetDeviceText("");
    checkPort_ = port;
    BeginHistoryAttempt(port, baud);
    const int useDpl = useDpl_;
    engineThread_->Submit([this, useDpl, port, baud]() -> EngineAnswer {
        const UpgResult checked =
            engine_.CheckConnection(useDpl, static_cast<std::uint8_t>(port), baud);
        DeviceIdentity device = engine_.Identity();
        return [this, checked, device, port, baud] { OnChecked(checked, device, port, baud); };
    });
}

void UpgradeDialogController::OnChecked(UpgResult checked, const DeviceIdentity &device, int port,
                                        std::uint32_t baud)
{
    if (stopping_) {
        return;
    }
    deviceText_ = DeviceText(device);
    if (history_ != nullptr && attemptOpen_ && !deviceText_.empty()) {
        history_->AddLines("Device: " + deviceText_ + "\n");
    }
    if (checked != UpgResult::Ok) {
        ShowDeviceFound(port, baud);
        EndWithEngineFailure(ResultOf(checked));
        return;
    }
    // An unreadable version is reported but does not stop the upgrade;
    // only a missing image does.
    ShowFirmwareVersion();
    if (image_ == nullptr) {
        ReportResult(UpgradeResult::InvalidFirmware);
        view_->SetProgressText(" ");
        KeepReason(MessageFor(UpgradeResult::InvalidFirmware));
        EndBusy();
        return;
    }
    const int useDpl = useDpl_;
    const FirmwareImage *image = image_;
    engineThread_->Submit([this, useDpl, port, baud, image]() -> EngineAnswer {
        const UpgResult started =
            engine_.StartProgramming(useDpl, static_cast<std::uint8_t>(port), baud, image);
        return [this, started, port, baud] {
            OnStarted(started);
            if (started == UpgResult::Ok) {
                // The line in use and the device, under the version, while the run goes.
                ShowDeviceLine(port, baud);
            }
        };
    });
}

void UpgradeDialogController::OnStarted(UpgResult started)
{
    if (stopping_) {
        return;
    }
    if (started != UpgResult::Ok) {
        EndWithEngineFailure(ResultOf(started));
        return;
    }
    upgrading_ = true;
    Enter(DialogState::Running);
    runStartMs_ = clock_();
    view_->SetProgressText(RunProgressText(0, 0));
    view_->ShowProgressText(true);
    view_->SetTitleProgress(0);
    SubmitStep();
}

void UpgradeDialogController::SubmitStep()
{
    engineThread_->Submit([this]() -> EngineAnswer {
        StepAnswer answer{};
        answer.stepped = engine_.Step();
        answer.inProgress = engine_.GetProgress(&answer.position);
        answer.figures = engine_.Figures();
        if (answer.stepped == 0) {
            answer.failure = engine_.RunFailure();
        }
        return [this, answer] { OnStepped(answer); };
    });
}

void UpgradeDialogController::OnStepped(const StepAnswer &answer)
{
    if (stopping_) {
        return;
    }
    if (answer.stepped == 0) {
        view_->SetProgressPos(kProgressMax);
        view_->SetProgressText(kUpgradeFailed);
        view_->MarkProgressFailed(true);
        view_->SetTitleProgress(-1);
        // The engine's reason first: what the device or the line did.
        const std::string advice(LoadString(IDS_RUN_FAILED_LINE));
        KeepReason(answer.failure.empty() ? advice : answer.failure + " \u2013 " + advice);
        upgrading_ = false;
        EndHistoryAttempt(UpgradeResult::ProgrammingFailed);
        EndBusy();
        if (autoMode_) {
            ReportResult(UpgradeResult::ProgrammingFailed);
        }
        return;
    }
    if (answer.inProgress == 1) {
        view_->SetProgressPos(answer.position);
        view_->SetProgressText(RunProgressText(answer.position, clock_() - runStartMs_));
        view_->SetTitleProgress(answer.position / 10);
        if (report_ != nullptr) {
            report_->Progress(answer.figures);
        }
        SubmitStep();
        return;
    }
    upgrading_ = false;
    view_->SetProgressPos(kProgressMax);
    view_->SetProgressText(kUpgradeSuccessful);
    view_->SetTitleProgress(-1);
    ++devicesUpgraded_;
    // Ready for the next device of a series.
    KeepReason(kUpgradedLinePrefix + version_ + " (" + std::to_string(devicesUpgraded_) +
               " since start): connect the next one and press Upgrade");
    EndHistoryAttempt(UpgradeResult::Success);
    EndBusy();
    if (autoMode_) {
        ReportResult(UpgradeResult::Success);
    }
}

void UpgradeDialogController::OnCheckConnection()
{
    const int port = PortToStartOn();
    if (port == 0) {
        return;
    }
    Enter(DialogState::CheckingConnection);
    view_->SetDeviceText("");
    checkPort_ = port;
    const int useDpl = useDpl_;
    const auto baud = static_cast<std::uint32_t>(BaudRate());
    engineThread_->Submit([this, useDpl, port, baud]() -> EngineAnswer {
        const UpgResult checked =
            engine_.CheckConnection(useDpl, static_cast<std::uint8_t>(port), baud);
        DeviceIdentity device = engine_.Identity();
        return [this, checked, device] { OnConnectionChecked(checked, device); };
    });
}

void UpgradeDialogController::OnConnectionChecked(UpgResult checked, const DeviceIdentity &device)
{
    if (stopping_) {
        return;
    }
    deviceText_ = DeviceText(device);
    view_->SetProgressText(" ");
    EndBusy();
    if (closeAfterCheck_) {
        // The operator asked to leave while the check ran.
        CloseAgreed();
        return;
    }
    if (checked == UpgResult::Ok) {
        ShowFirmwareVersion();
        ShowDeviceLine(checkPort_, static_cast<std::uint32_t>(BaudRate()));
        view_->ShowInformation(std::string(LoadString(IDS_CONNECTION_OK)));
    } else {
        ShowDeviceFound(checkPort_, static_cast<std::uint32_t>(BaudRate()));
        ReportResult(ResultOf(checked));
        KeepReason(FailureLine(ResultOf(checked)));
    }
}

void UpgradeDialogController::OnKickIdle()
{
    if (!startNotice_.empty()) {
        TellOperator(std::exchange(startNotice_, {}));
    }
    if (autoStartPending_ && !closeAgreed_ && !stopping_) {
        autoStartPending_ = false;
        OnUpgrade();
    }
}

void UpgradeDialogController::Abort(bool logIt)
{
    if (stopping_) {
        return;
    }
    stopping_ = true;
    upgrading_ = false;
    aborted_ = logIt;
    // The history's result follows the engine's last lines.
    const std::string historyEnd = TakeHistoryEnd(UpgradeResult::OtherFailure, true);
    // The engine's current call ends early and sends nothing more; then,
    // queued behind it, the link it holds is closed.
    engine_.RequestStop();
    engineThread_->Submit([this, logIt, historyEnd, history = history_]() -> EngineAnswer {
        engine_.Stop();
        if (logIt) {
            LogToFile("\r\n%s\r\n", kUpgradeAborted);
        }
        if (!historyEnd.empty()) {
            history->EndAttempt(historyEnd);
        }
        return {};
    });
}

void UpgradeDialogController::OnStopSignal()
{
    if (closeAgreed_) {
        return;  // closing already, with a result of its own
    }
    if (Busy()) {
        Abort(true);
    }
    if (autoMode_) {
        exitResult_ = kAbortedResult;
    }
    CloseAgreed();
}

bool UpgradeDialogController::MayClose()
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
    const bool yes = view_->AskYesNo(AbortQuestion());
    if (stopping_) {
        return true;  // a stop signal came while the question was open
    }
    if (!yes) {
        return false;
    }
    Abort(true);
    if (autoMode_) {
        exitResult_ = kAbortedResult;
    }
    return true;
}

std::string UpgradeDialogController::AbortQuestion() const
{
    // The run's first step erases the info block; a check writes nothing.
    const int stateId =
        state_ == DialogState::Running ? IDS_DEVICE_WITHOUT_FIRMWARE : IDS_DEVICE_UNTOUCHED;
    return std::string(LoadString(IDS_ABORT_UPGRADE)) + "\n\n" + std::string(LoadString(stateId));
}
