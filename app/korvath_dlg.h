#pragma once

// The main dialog: shows what UpgradeDialogController decides and forwards the
// operator's actions to it. The engine's calls run on the dialog's own
// engine thread; their answers come back through the dialog's event queue.

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialog_builder.h"
#include "upgrade_dialog_controller.h"

class QComboBox;
class QLabel;
class QPushButton;
class CTextProgressCtrl;
class PortList;

class CKorvathDlg : public QDialog, private DialogView {
   public:
    explicit CKorvathDlg(UpgradeDialogController &controller, QWidget *parent = nullptr);
    ~CKorvathDlg() override;

    // Initialises the controls and the log (once; exec does it too).
    void InitDialog();
    // Runs the dialog modally, calling OnKickIdle once its loop runs.
    int exec() override;

    // Message boxes, replaceable for tests: a box with OK and an icon
    // (error or information), and a question with Yes (true) and No.
    using InformFn = std::function<void(QMessageBox::Icon icon, const QString &text)>;
    using AskFn = std::function<bool(const QString &text)>;
    void SetMessageBoxes(InformFn inform, AskFn ask);
    // Replaces how the About box is shown (tests).
    void SetAboutRunner(std::function<void()> runAbout) { runAbout_ = std::move(runAbout); }

    const DialogControls &Controls() const { return controls_; }
    CTextProgressCtrl *Progress() const { return progress_; }
    PortList &Ports() const { return *ports_; }
    QAction *AboutAction() const { return aboutAction_; }
    void OnAbout();
    // SIGINT / SIGTERM: the check or run ends cleanly and the dialog closes.
    void OnStopSignal();
    // Waits for the engine's current call and the abandoning of a check or
    // run; exec does it once the dialog has closed.
    void FinishEngine();

   protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void accept() override;

   private:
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
    void SetDeviceText(const std::string &text) override;
    void SetUpgradeIsDefault(bool isDefault) override;
    void SetTitleProgress(int percent) override;
    void ShowMessage(const std::string &text) override;
    void ShowInformation(const std::string &text) override;
    bool AskYesNo(const std::string &text) override;
    void PostClose() override;

    void Close(int result);

    UpgradeDialogController &controller_;
    DialogControls controls_;
    QComboBox *portList_ = nullptr;
    PortList *ports_ = nullptr;  // fills portList_ (owned by it)
    QPushButton *checkButton_ = nullptr;
    QPushButton *upgradeButton_ = nullptr;
    QPushButton *aboutButton_ = nullptr;
    QPushButton *exitButton_ = nullptr;
    CTextProgressCtrl *progress_ = nullptr;
    QLabel *versionLine_ = nullptr;
    QLabel *deviceLine_ = nullptr;
    QAction *aboutAction_ = nullptr;
    QTimer kickIdle_;    // OnKickIdle, once the dialog's loop runs
    QString title_;      // the template's title, without a run's percentage
    QTimer checkTicks_;  // while a check runs: the bar says what it does
    InformFn inform_;
    AskFn ask_;
    std::function<void()> runAbout_;
    bool initialised_ = false;
    bool closing_ = false;
    bool engineFinished_ = false;  // answers arriving now are dropped
    QTimer resultHold_;            // automatic mode: the result on screen before closing
    std::unique_ptr<EngineWorker> worker_;
};
