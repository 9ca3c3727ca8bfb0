#include "korvath_dlg_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>

#include "about_dlg_win32.h"
#include "app_icon_win32.h"
#include "dialog_template_win32.h"
#include "log_file.h"
#include "port_items_win32.h"
#include "result_hold.h"
#include "run_history.h"
#include "string_table.h"
#include "text_progress_state.h"
#include "text_progress_win32.h"
#include "wide_text.h"

namespace {

constexpr DialogFrame kMainFrame = {
    DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    WS_EX_APPWINDOW};

// The system menu's items of ours (Windows keeps the low four bits of a
// system command for itself).
constexpr UINT kAboutCommand = 0x0010;
constexpr UINT kOpenLogCommand = 0x0020;
constexpr UINT kOpenHistoryCommand = 0x0030;

struct OpenFileItem {
    UINT command;
    int stringId;
    std::string (*path)();
};

// The files the Qt dialog's context menu opens, here in the system menu.
const OpenFileItem kOpenFileItems[] = {
    {kOpenLogCommand, IDS_OPEN_LOG, [] { return LogFilePath(); }},
    {kOpenHistoryCommand, IDS_OPEN_HISTORY, [] { return TheRunHistory().File().string(); }},
};

std::string WithPath(std::string_view text, const std::string &path)
{
    std::string item(text);
    const std::size_t at = item.find("%1");
    if (at != std::string::npos) {
        item.replace(at, 2, path);
    }
    return item;
}

// Messages the dialog posts to itself.
constexpr UINT kEngineAnswerMessage = WM_APP + 1;
constexpr UINT kKickIdleMessage = WM_APP + 2;
constexpr UINT kCloseMessage = WM_APP + 3;

constexpr UINT_PTR kCheckTickTimer = 1;
constexpr UINT_PTR kResultHoldTimer = 2;
// How often the bar's text follows the phase of a connection check.
constexpr UINT kCheckTickMs = 200;

// Catches the window of the message box being opened, so that a dialog that
// closes meanwhile can end it. Boxes open inside boxes (an answer arriving
// while one is open): each call catches its own, the innermost first.
thread_local HWND *boxCatcher = nullptr;

bool IsDialogClass(LPCWSTR className)
{
    constexpr WORD kDialogClassAtom = 0x8002;
    if (IS_INTRESOURCE(className)) {
        return LOWORD(reinterpret_cast<ULONG_PTR>(className)) == kDialogClassAtom;
    }
    return lstrcmpW(className, L"#32770") == 0;
}

LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && boxCatcher != nullptr && *boxCatcher == nullptr) {
        const auto *create = reinterpret_cast<const CBT_CREATEWNDW *>(lParam);
        if (IsDialogClass(create->lpcs->lpszClass)) {
            *boxCatcher = reinterpret_cast<HWND>(wParam);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Shift+F10 and the menu key open the context menu at the focus, whatever
// control has it.
bool OpensContextMenu(const MSG &message)
{
    const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    return keyDown && (message.wParam == VK_APPS ||
                       (message.wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0));
}

}  // namespace

std::unique_ptr<CKorvathDlg> CKorvathDlg::Create(UpgradeDialogController &controller)
{
    std::unique_ptr<CKorvathDlg> dialog(new CKorvathDlg(controller));
    if (dialog->window_ == nullptr) {
        return nullptr;
    }
    return dialog;
}

CKorvathDlg::CKorvathDlg(UpgradeDialogController &controller) : controller_(controller)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterTextProgressClass(instance);
    const std::vector<WORD> bytes = BuildDialogTemplate(MainDialogTemplate(), kMainFrame);
    CreateDialogIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE *>(bytes.data()),
                               nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) {
        return;
    }
    // Answers are posted from the engine's thread into the dialog's queue;
    // once the engine has been finished nobody takes them any more.
    worker_ = std::make_unique<EngineWorker>([this](EngineAnswer answer) {
        {
            const std::lock_guard<std::mutex> lock(answersLock_);
            answers_.push_back(std::move(answer));
        }
        PostMessageW(window_, kEngineAnswerMessage, 0, 0);
    });
    controller_.AttachEngineThread(worker_.get());
    controller_.AttachView(this);
    controller_.SetPortDescriber([this](int port) {
        const int index = port - 1;
        const int count = static_cast<int>(SendMessageW(portList_, CB_GETCOUNT, 0, 0));
        if (index >= count) {
            return "COM" + std::to_string(port);
        }
        std::wstring text(
            static_cast<std::size_t>(SendMessageW(portList_, CB_GETLBTEXTLEN, index, 0)) + 1,
            L'\0');
        SendMessageW(portList_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
        text.resize(text.size() - 1);
        return Narrow(text);
    });
}

CKorvathDlg::~CKorvathDlg()
{
    if (window_ == nullptr) {
        return;
    }
    FinishEngine();
    controller_.AttachEngineThread(nullptr);
    controller_.AttachView(nullptr);
    controller_.SetPortDescriber(nullptr);
    DestroyWindow(window_);
}

void CKorvathDlg::FinishEngine()
{
    engineFinished_ = true;
    if (worker_) {
        worker_->Finish();
    }
    const std::lock_guard<std::mutex> lock(answersLock_);
    answers_.clear();
}

void CKorvathDlg::RunModal()
{
    if (!initialised_) {
        initialised_ = true;
        controller_.OnInitDialog();
    }
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    // Handled once the loop runs, after what the opening posted: automatic
    // mode's upgrade starts there.
    PostMessageW(window_, kKickIdleMessage, 0, 0);
    MSG message{};
    while (!closed_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (OpensContextMenu(message)) {
            ShowContextMenu(-1);
            continue;
        }
        if (!IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    FinishEngine();
}

INT_PTR CALLBACK CKorvathDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto *dialog = reinterpret_cast<CKorvathDlg *>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->window_ = window;
        dialog->OnInitWindow();
        return TRUE;  // the dialog manager puts the focus on the first control
    }
    auto *dialog = reinterpret_cast<CKorvathDlg *>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr ? dialog->OnMessage(message, wParam, lParam) : FALSE;
}

void CKorvathDlg::OnInitWindow()
{
    portList_ = GetDlgItem(window_, IDC_COMPORT);
    progress_ = GetDlgItem(window_, IDC_PROGRESS);
    title_.resize(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1);
    title_.resize(static_cast<std::size_t>(
        GetWindowTextW(window_, title_.data(), static_cast<int>(title_.size()))));
    FillPortList(portList_);
    AppendOwnItems(GetSystemMenu(window_, FALSE), true);
    SetWindowIcons(window_);
}

bool CKorvathDlg::Usable(int id) const
{
    const HWND control = GetDlgItem(window_, id);
    return control != nullptr && IsWindowEnabled(control) && IsWindowVisible(control);
}

INT_PTR CKorvathDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            return OnOwnItem(static_cast<UINT>(wParam & 0xFFF0)) ? TRUE : FALSE;
        case WM_CONTEXTMENU:
            ShowContextMenu(lParam);
            return TRUE;
        case WM_CLOSE:  // the close box, Alt+F4, a close request
            Reject();
            return TRUE;
        case WM_TIMER:
            if (wParam == kCheckTickTimer) {
                controller_.OnCheckTick();
            } else if (wParam == kResultHoldTimer) {
                KillTimer(window_, kResultHoldTimer);
                resultHeld_ = false;
                Reject();
            }
            return TRUE;
        case kEngineAnswerMessage:
            TakeAnswer();
            return TRUE;
        case kKickIdleMessage:
            if (!closing_) {
                controller_.OnKickIdle();
            }
            return TRUE;
        case kCloseMessage:
            Reject();
            return TRUE;
        case WM_QUERYENDSESSION:
            return FALSE;  // nothing to ask: Windows may go on
        case WM_ENDSESSION:
            if (wParam != 0) {
                // The process ends once this returns: the run is abandoned
                // and the log says so first.
                OnStopSignal();
                FinishEngine();
            }
            return TRUE;
        case WM_DPICHANGED:
            SetWindowIcons(window_);
            return FALSE;  // the dialog manager scales the layout and fonts
        default:
            return FALSE;
    }
}

void CKorvathDlg::OnCommand(int id, int code)
{
    switch (id) {
        case IDC_UPGRADE:
            if (Usable(id)) controller_.OnUpgrade();
            break;
        case IDC_CHECK_CONNECTION:
            // Never shown: its mnemonic and Return (it is the default button
            // after a run) do nothing.
            if (Usable(id)) controller_.OnCheckConnection();
            break;
        case IDC_ABOUT:
            if (Usable(id)) OnAbout();
            break;
        case IDOK:
            if (Usable(id)) Accept();
            break;
        case IDCANCEL:  // Escape
            Reject();
            break;
        case IDC_COMPORT:
            if (code == CBN_SELCHANGE) {
                controller_.OnPortChosen(SelectedPortIndex());
            } else if (code == CBN_DROPDOWN) {
                FillPortList(portList_);
            }
            break;
        default:
            break;
    }
}

void CKorvathDlg::AppendOwnItems(HMENU menu, bool separated) const
{
    const std::string_view aboutItem = LoadString(IDS_ABOUTBOX);
    if (menu == nullptr || aboutItem.empty()) {
        return;
    }
    if (separated) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, kAboutCommand, Wide(aboutItem).c_str());
    for (const OpenFileItem &item : kOpenFileItems) {
        AppendMenuW(menu, MF_STRING, item.command,
                    Wide(WithPath(LoadString(item.stringId), item.path())).c_str());
    }
}

bool CKorvathDlg::OnOwnItem(UINT command)
{
    if (command == kAboutCommand) {
        OnAbout();
        return true;
    }
    for (const OpenFileItem &item : kOpenFileItems) {
        if (command == item.command) {
            ShellExecuteW(window_, L"open", Wide(item.path()).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
            return true;
        }
    }
    return false;
}

void CKorvathDlg::ShowContextMenu(LPARAM at)
{
    // Where a window manager shows a menu of its own instead of the system
    // menu (wine), the same items are a right click (or Shift+F10) away.
    // Like a system menu item they stay usable during a run, which goes on
    // while the About box is open.
    POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == -1) {  // from the keyboard: at the focus
        RECT area{};
        const HWND focus = GetFocus();
        GetWindowRect(focus != nullptr ? focus : window_, &area);
        point = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    }
    const HMENU menu = CreatePopupMenu();
    AppendOwnItems(menu, false);
    const auto command = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                          point.x, point.y, 0, window_, nullptr));
    DestroyMenu(menu);
    OnOwnItem(command);
}

void CKorvathDlg::OnAbout()
{
    CAboutDlg::Run(window_);
}

void CKorvathDlg::OnStopSignal()
{
    if (resultHeld_) {
        KillTimer(window_, kResultHoldTimer);
        resultHeld_ = false;  // the result was on screen: a stop ends the wait
        Reject();
        return;
    }
    controller_.OnStopSignal();
}

void CKorvathDlg::TakeAnswer()
{
    EngineAnswer answer;
    {
        const std::lock_guard<std::mutex> lock(answersLock_);
        if (answers_.empty()) {
            return;
        }
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    if (!engineFinished_) {
        answer();
    }
}

void CKorvathDlg::Accept()
{
    if (!closing_ && controller_.OnOK()) {
        Close();
    }
}

void CKorvathDlg::Reject()
{
    if (!closing_ && controller_.OnCancel()) {
        Close();
    }
}

void CKorvathDlg::Close()
{
    closing_ = true;
    KillTimer(window_, kCheckTickTimer);
    KillTimer(window_, kResultHoldTimer);
    // A box still open over the dialog (the question, About) must not hold
    // the program once the dialog has closed: each ends with its harmless
    // answer, and the loop ends once the handlers under them have returned.
    for (const OpenBox &box : openBoxes_) {
        if (*box.window != nullptr) {
            PostMessageW(*box.window, WM_COMMAND, static_cast<WPARAM>(box.dismissId), 0);
        }
    }
    CAboutDlg::Dismiss();
    ShowWindow(window_, SW_HIDE);
    closed_ = true;
    PostMessageW(window_, WM_NULL, 0, 0);  // wakes the loop
}

int CKorvathDlg::RunBox(const std::string &text, UINT style, int dismissId)
{
    HWND box = nullptr;
    HWND *const outer = std::exchange(boxCatcher, &box);
    const HHOOK hook = SetWindowsHookExW(WH_CBT, CatchBox, nullptr, GetCurrentThreadId());
    openBoxes_.push_back({&box, dismissId});
    const int answer =
        MessageBoxW(window_, Wide(text).c_str(), Wide(kMessageBoxTitle).c_str(), style);
    openBoxes_.pop_back();
    if (hook != nullptr) {
        UnhookWindowsHookEx(hook);
    }
    boxCatcher = outer;
    return answer;
}

void CKorvathDlg::ApplyState(DialogState state)
{
    const ControlStates controls = ControlsFor(state);
    const bool busy = !controls.upgrade;
    if (state == DialogState::Checking || state == DialogState::CheckingConnection) {
        SetTimer(window_, kCheckTickTimer, kCheckTickMs, nullptr);
    } else {
        KillTimer(window_, kCheckTickTimer);
    }
    if (busy) {
        // Before anything is disabled, or the focus would be left on a
        // disabled button or move on to Exit, the one control left that
        // could end the run: the bar takes it, and Return and Space do
        // nothing there.
        SetWindowLongPtrW(progress_, GWL_STYLE,
                          GetWindowLongPtrW(progress_, GWL_STYLE) | WS_TABSTOP);
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(progress_), TRUE);
    }
    const std::pair<int, bool> enabled[] = {
        {IDC_COMPORT, controls.portList},
        {IDC_UPGRADE, controls.upgrade},
        {IDC_CHECK_CONNECTION, controls.checkConnection},
        {IDC_ABOUT, controls.about},
        {IDOK, controls.exit},
    };
    for (const auto &[id, on] : enabled) {
        EnableWindow(GetDlgItem(window_, id), on ? TRUE : FALSE);
    }
    // Back from a check or run the focus stays on the bar, where Return,
    // Space and Enter start nothing: another flash is a deliberate act.
}

int CKorvathDlg::SelectedPortIndex() const
{
    const auto index = static_cast<int>(SendMessageW(portList_, CB_GETCURSEL, 0, 0));
    return index == CB_ERR ? -1 : index;
}

void CKorvathDlg::SelectPortIndex(int index)
{
    SendMessageW(portList_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CKorvathDlg::SetProgressRange(int minimum, int maximum)
{
    SendMessageW(progress_, PBM_SETRANGE, 0,
                 MAKELPARAM(static_cast<WORD>(minimum), static_cast<WORD>(maximum)));
}

void CKorvathDlg::SetProgressPos(int position)
{
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CKorvathDlg::SetProgressText(const std::string &text)
{
    SetWindowTextW(progress_, Wide(text).c_str());
}

void CKorvathDlg::ShowProgressText(bool show)
{
    SendMessageW(progress_, kShowTextMessage, show ? 1 : 0, 0);
}

void CKorvathDlg::MarkProgressFailed(bool failed)
{
    SendMessageW(
        progress_, PBM_SETBARCOLOR, 0,
        static_cast<LPARAM>(failed ? kFailedBarColour : TextProgressState::kAutomaticColour));
}

void CKorvathDlg::SetVersionText(const std::string &text)
{
    SetDlgItemTextW(window_, IDC_VERSION, Wide(text).c_str());
}

void CKorvathDlg::SetDeviceText(const std::string &text)
{
    SetDlgItemTextW(window_, IDC_DEVICE, Wide(text).c_str());
}

void CKorvathDlg::SetUpgradeIsDefault(bool isDefault)
{
    // The never shown Check connection button as the default leaves Return
    // with nothing to press (its command does nothing while hidden); a
    // button the operator moves to still becomes the default while it has
    // the focus.
    SendMessageW(window_, DM_SETDEFID, isDefault ? IDC_UPGRADE : IDC_CHECK_CONNECTION, 0);
}

void CKorvathDlg::SetTitleProgress(int percent)
{
    // The percentage first: a task bar cuts a long title at its end.
    const std::wstring title =
        percent < 0 ? title_ : std::to_wstring(percent) + L"% \u2013 " + title_;
    SetWindowTextW(window_, title.c_str());
}

void CKorvathDlg::ShowMessage(const std::string &text)
{
    RunBox(text, MB_OK | MB_ICONERROR, IDOK);
}

void CKorvathDlg::ShowInformation(const std::string &text)
{
    RunBox(text, MB_OK | MB_ICONINFORMATION, IDOK);
}

bool CKorvathDlg::AskYesNo(const std::string &text)
{
    // No by default: a stray Return or Space never abandons an upgrade.
    return RunBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO) == IDYES;
}

void CKorvathDlg::PostClose()
{
    const int holdMs = controller_.AutoMode() && controller_.ClosingWithResult()
                           ? ResultHoldMs(true, std::getenv("DUNMERE_RESULT_HOLD_MS"))
                           : 0;
    if (holdMs > 0) {
        resultHeld_ = true;
        SetTimer(window_, kResultHoldTimer, static_cast<UINT>(holdMs), nullptr);
        return;
    }
    // Through Reject, not at once: a close request still being handled (the
    // question it asks may be open) would swallow a second one.
    PostMessageW(window_, kCloseMessage, 0, 0);
}
