#pragma once

// The main dialog: shows what KorvathController decides and forwards the
// operator's actions to it. Engine steps run from its idle pump.

#include <QDialog>
#include <functional>

#include "dialog_builder.h"
#include "kick_idle_pump.h"
#include "korvath_controller.h"

class QComboBox;
class QLabel;
class QPushButton;
class CTextProgressCtrl;
class PortList;

class CKorvathDlg : public QDialog, private DialogView {
   public:
    explicit CKorvathDlg(KorvathController &controller, QWidget *parent = nullptr);
    ~CKorvathDlg() override;

    // Initialises the controls and the log (once; exec does it too).
    void InitDialog();
    // Runs the dialog modally, calling OnKickIdle whenever its loop is idle.
    int exec() override;

    // Message boxes, replaceable for tests: an information box with OK, and
    // a question with Yes (true) and No.
    using InformFn = std::function<void(const QString &text)>;
    using AskFn = std::function<bool(const QString &text)>;
    void SetMessageBoxes(InformFn inform, AskFn ask);
    // Replaces how the About box is shown (tests).
    void SetAboutRunner(std::function<void()> runAbout) { runAbout_ = std::move(runAbout); }

    const DialogControls &Controls() const { return controls_; }
    CTextProgressCtrl *Progress() const { return progress_; }
    PortList &Ports() const { return *ports_; }
    QAction *AboutAction() const { return aboutAction_; }
    void OnAbout();

   protected:
    void keyPressEvent(QKeyEvent *event) override;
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
    void SetVersionText(const std::string &text) override;
    void ShowMessage(const std::string &text) override;
    bool AskYesNo(const std::string &text) override;
    void PostClose() override;
    void FocusCheckButton() override;

    void Close(int result);

    KorvathController &controller_;
    DialogControls controls_;
    QComboBox *portList_ = nullptr;
    PortList *ports_ = nullptr;  // fills portList_ (owned by it)
    QPushButton *checkButton_ = nullptr;
    QPushButton *upgradeButton_ = nullptr;
    QPushButton *aboutButton_ = nullptr;
    QPushButton *exitButton_ = nullptr;
    CTextProgressCtrl *progress_ = nullptr;
    QLabel *versionLine_ = nullptr;
    QAction *aboutAction_ = nullptr;
    KickIdlePump pump_;
    InformFn inform_;
    AskFn ask_;
    std::function<void()> runAbout_;
    bool initialised_ = false;
    bool closing_ = false;
};
