#pragma once

// CKorvathDlg on Win32: the main dialog from its template, showing what
// UpgradeDialogController decides and forwarding the operator's actions to
// it. The engine's calls run on the dialog's engine thread; each answer comes
// back as a message posted to the dialog, so the window never waits on the
// port. The dialog's own message loop runs until the controller agrees to
// close.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "upgrade_dialog_controller.h"
#include "win32_api.h"

class CKorvathDlg final : private DialogView {
   public:
    // Makes the dialog's window, hidden; null when no window can be made (no
    // desktop to show it on).
    static std::unique_ptr<CKorvathDlg> Create(UpgradeDialogController &controller);
    ~CKorvathDlg() override;
    CKorvathDlg(const CKorvathDlg &) = delete;
    CKorvathDlg &operator=(const CKorvathDlg &) = delete;

    // Shows the dialog and runs it until it closes (automatic mode starts its
    // upgrade once the loop runs); the engine's thread has finished when this
    // returns.
    void RunModal();

   private:
    explicit CKorvathDlg(UpgradeDialogController &controller);
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitWindow();
    void OnCommand(int id, int code);
    void OnAbout();
    // The items the system menu and the context menu add: About, and
    // opening log.txt and the run history.
    void AppendOwnItems(HMENU menu, bool separated) const;
    bool OnOwnItem(UINT command);
    void ShowContextMenu(LPARAM at);
    // The session ends (log-off, shut-down): as a stop signal.
    void OnStopSignal();
    void Accept();
    void Reject();
    void Close();
    void FinishEngine();
    void TakeAnswer();
    // A control that can act now: there, enabled and shown.
    bool Usable(int id) const;
    // A message box over the dialog, ended with dismissId if the dialog
    // closes while it is open.
    int RunBox(const std::string &text, UINT style, int dismissId);

    // DialogView
    void ApplyState(DialogState state) override;
    int SelectedPortIndex() const override;
    void SelectPortIndex(int index) override;
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPos(int position) override;
    void SetProgressText(const std::string &text) override;
    void ShowProgressText(bool show) override;
    void MarkProgressFailed(bool failed) override;
    void SetVersionText(const std::string &text) override;
    void SetUpgradeIsDefault(bool isDefault) override;
    void SetTitleProgress(int percent) override;
    void ShowMessage(const std::string &text) override;
    void ShowInformation(const std::string &text) override;
    bool AskYesNo(const std::string &text) override;
    void PostClose() override;

    struct OpenBox {
        const HWND *window;  // null until the box exists
        int dismissId;
    };

    UpgradeDialogController &controller_;
    HWND window_ = nullptr;
    HWND portList_ = nullptr;
    HWND progress_ = nullptr;
    std::wstring title_;  // the template's title, without a run's percentage
    std::vector<OpenBox> openBoxes_;
    bool initialised_ = false;
    bool closing_ = false;
    bool closed_ = false;          // the loop ends
    bool engineFinished_ = false;  // answers arriving now are dropped
    bool resultHeld_ = false;      // automatic mode: the result on screen before closing
    std::mutex answersLock_;       // guards answers_
    std::deque<EngineAnswer> answers_;
    std::unique_ptr<EngineWorker> worker_;
};
