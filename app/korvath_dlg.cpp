#include "korvath_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <cstdlib>

#include "about_dlg.h"
#include "app_icon.h"
#include "file_actions.h"
#include "log_file.h"
#include "port_list.h"
#include "result_hold.h"
#include "run_history.h"
#include "string_table.h"
#include "text_progress_ctrl.h"

namespace {

// How often the bar's text follows the phase of a connection check.
constexpr int kCheckTickMs = 200;

}  // namespace

CKorvathDlg::CKorvathDlg(UpgradeDialogController &controller, QWidget *parent)
    : QDialog(parent), controller_(controller), controls_(BuildDialog(*this, MainDialogTemplate()))
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    title_ = windowTitle();

    portList_ = controls_.Item<QComboBox>(IDC_COMPORT);
    checkButton_ = controls_.Item<QPushButton>(IDC_CHECK_CONNECTION);
    upgradeButton_ = controls_.Item<QPushButton>(IDC_UPGRADE);
    aboutButton_ = controls_.Item<QPushButton>(IDC_ABOUT);
    exitButton_ = controls_.Item<QPushButton>(IDOK);
    progress_ = controls_.Item<CTextProgressCtrl>(IDC_PROGRESS);
    versionLine_ = controls_.Item<QLabel>(IDC_VERSION);

    ports_ = new PortList(portList_,
                          [this](const QString &text) { inform_(QMessageBox::Information, text); });

    connect(upgradeButton_, &QPushButton::clicked, this, [this] { controller_.OnUpgrade(); });
    connect(checkButton_, &QPushButton::clicked, this, [this] { controller_.OnCheckConnection(); });
    checkTicks_.setInterval(kCheckTickMs);
    // Fires once the dialog's own loop runs, after the events queued while
    // it was shown: automatic mode's upgrade starts there.
    kickIdle_.setSingleShot(true);
    kickIdle_.setInterval(0);
    connect(&kickIdle_, &QTimer::timeout, this, [this] { controller_.OnKickIdle(); });
    resultHold_.setSingleShot(true);
    connect(&resultHold_, &QTimer::timeout, this, [this] { reject(); });
    connect(&checkTicks_, &QTimer::timeout, this, [this] { controller_.OnCheckTick(); });
    connect(portList_, &QComboBox::activated, this,
            [this](int index) { controller_.OnPortChosen(index); });
    connect(aboutButton_, &QPushButton::clicked, this, &CKorvathDlg::OnAbout);
    connect(exitButton_, &QPushButton::clicked, this, &CKorvathDlg::accept);
    // Alt with a letter is a mnemonic or nothing; the port list would take
    // it as typing (Alt+C, the hidden button's, picked the next port).
    portList_->installEventFilter(this);

    // The window system offers no menu of its own here, so the About item
    // lives in the window's context menu (right click anywhere on the
    // dialog). Like a system menu item it stays usable during a run, which
    // goes on while the box is open.
    const std::string_view aboutItem = LoadString(IDS_ABOUTBOX);
    if (!aboutItem.empty()) {
        aboutAction_ = new QAction(
            QString::fromUtf8(aboutItem.data(), static_cast<qsizetype>(aboutItem.size())), this);
        connect(aboutAction_, &QAction::triggered, this, &CKorvathDlg::OnAbout);
        addAction(aboutAction_);
        AddOpenFileActions(*this, LogFilePath(), TheRunHistory().File().string());
        setContextMenuPolicy(Qt::ActionsContextMenu);
        // The keyboard's way to the same menu, at the focus.
        auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
        connect(menuKey, &QShortcut::activated, this, [this] {
            QWidget *at = focusWidget() != nullptr ? focusWidget() : this;
            QMenu::exec(actions(), at->mapToGlobal(at->rect().center()), nullptr, this);
        });
    }

    inform_ = [this](QMessageBox::Icon icon, const QString &text) {
        QMessageBox box(icon, QString::fromUtf8(kMessageBoxTitle), text, QMessageBox::Ok, this);
        box.exec();
    };
    ask_ = [this](const QString &text) {
        // No by default: a stray Return or Space never abandons an upgrade.
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(kMessageBoxTitle), text,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };

    // Answers are posted from the engine's thread into this dialog's queue;
    // once the engine has been finished nobody takes them any more.
    worker_ = std::make_unique<EngineWorker>([this](EngineAnswer answer) {
        QMetaObject::invokeMethod(
            this,
            [this, answer = std::move(answer)] {
                if (!engineFinished_) {
                    answer();
                }
            },
            Qt::QueuedConnection);
    });
    controller_.AttachEngineThread(worker_.get());
    controller_.AttachView(this);
    controller_.SetPortDescriber([this](int port) {
        const int index = port - 1;
        return index < portList_->count() ? portList_->itemText(index).toStdString()
                                          : "COM" + std::to_string(port);
    });
}

CKorvathDlg::~CKorvathDlg()
{
    FinishEngine();
    controller_.AttachEngineThread(nullptr);
    controller_.AttachView(nullptr);
}

void CKorvathDlg::FinishEngine()
{
    engineFinished_ = true;
    worker_->Finish();
}

void CKorvathDlg::InitDialog()
{
    if (!initialised_) {
        initialised_ = true;
        controller_.OnInitDialog();
    }
}

int CKorvathDlg::exec()
{
    InitDialog();
    kickIdle_.start();
    const int result = QDialog::exec();
    kickIdle_.stop();
    FinishEngine();
    return result;
}

void CKorvathDlg::SetMessageBoxes(InformFn inform, AskFn ask)
{
    inform_ = std::move(inform);
    ask_ = std::move(ask);
}

void CKorvathDlg::OnAbout()
{
    if (runAbout_) {
        runAbout_();
        return;
    }
    CAboutDlg about(this);
    about.exec();
}

void CKorvathDlg::OnStopSignal()
{
    if (resultHold_.isActive()) {
        resultHold_.stop();  // the result was on screen: a stop ends the wait
        reject();
        return;
    }
    controller_.OnStopSignal();
}

bool CKorvathDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == portList_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint();
        if (typed &&
            (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) != 0) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CKorvathDlg::Close(int result)
{
    closing_ = true;
    kickIdle_.stop();
    // A box or menu still open over the dialog (the question, About, the
    // context menu) must not hold the program once the dialog has closed.
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    for (QDialog *child : findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            child->reject();
        }
    }
    done(result);
}

void CKorvathDlg::accept()
{
    if (!closing_ && controller_.OnOK()) {
        Close(Accepted);
    }
}

void CKorvathDlg::reject()
{
    if (!closing_ && controller_.OnCancel()) {
        Close(Rejected);
    }
}

void CKorvathDlg::closeEvent(QCloseEvent *event)
{
    if (closing_ || !isVisible()) {
        event->accept();
        return;
    }
    if (controller_.OnCancel()) {
        Close(Rejected);
        event->accept();
    } else {
        event->ignore();
    }
}

void CKorvathDlg::ApplyState(DialogState state)
{
    const ControlStates controls = ControlsFor(state);
    const bool busy = !controls.upgrade;
    if (state == DialogState::Checking || state == DialogState::CheckingConnection) {
        checkTicks_.start();
    } else {
        checkTicks_.stop();
    }
    if (busy) {
        // Before anything is disabled, or Qt moves the focus on to Exit, the
        // one control left that could end the run: the bar takes it, and
        // Return and Space do nothing there.
        progress_->setFocusPolicy(Qt::StrongFocus);
        progress_->setFocus(Qt::OtherFocusReason);
    }
    portList_->setEnabled(controls.portList);
    upgradeButton_->setEnabled(controls.upgrade);
    checkButton_->setEnabled(controls.checkConnection);
    aboutButton_->setEnabled(controls.about);
    exitButton_->setEnabled(controls.exit);
    // Back from a check or run the focus stays on the bar, where Return,
    // Space and Enter start nothing: another flash is a deliberate act.
}

int CKorvathDlg::SelectedPortIndex() const
{
    return portList_->currentIndex();
}

void CKorvathDlg::SelectPortIndex(int index)
{
    portList_->setCurrentIndex(index);
}

void CKorvathDlg::SetProgressRange(int minimum, int maximum)
{
    progress_->SetRange(static_cast<std::uint16_t>(minimum), static_cast<std::uint16_t>(maximum));
}

void CKorvathDlg::SetProgressPos(int position)
{
    progress_->SetPos(position);
}

void CKorvathDlg::SetProgressText(const std::string &text)
{
    progress_->SetWindowText(text.c_str());
}

void CKorvathDlg::ShowProgressText(bool show)
{
    progress_->ShowText(show);
}

void CKorvathDlg::MarkProgressFailed(bool failed)
{
    progress_->SetBarColour(failed ? kFailedBarColour : CTextProgressCtrl::kAutomaticColour);
}

void CKorvathDlg::SetVersionText(const std::string &text)
{
    versionLine_->setText(QString::fromStdString(text));
    // The whole text, when the line has to cut it short.
    versionLine_->setToolTip(versionLine_->text());
}

void CKorvathDlg::SetTitleProgress(int percent)
{
    // The percentage first: a task bar cuts a long title at its end.
    setWindowTitle(percent < 0 ? title_ : QStringLiteral("%1% \u2013 %2").arg(percent).arg(title_));
}

void CKorvathDlg::SetUpgradeIsDefault(bool isDefault)
{
    // The never shown Check connection button as the default leaves Return
    // with nothing to press; a button the operator moves to still becomes
    // the default while it has the focus.
    (isDefault ? upgradeButton_ : checkButton_)->setDefault(true);
}

void CKorvathDlg::ShowMessage(const std::string &text)
{
    inform_(QMessageBox::Critical, QString::fromStdString(text));
}

void CKorvathDlg::ShowInformation(const std::string &text)
{
    inform_(QMessageBox::Information, QString::fromStdString(text));
}

bool CKorvathDlg::AskYesNo(const std::string &text)
{
    return ask_(QString::fromStdString(text));
}

void CKorvathDlg::PostClose()
{
    const bool onScreen = QGuiApplication::platformName() != QStringLiteral("offscreen");
    const int holdMs = controller_.AutoMode() && controller_.ClosingWithResult()
                           ? ResultHoldMs(onScreen, std::getenv("DUNMERE_RESULT_HOLD_MS"))
                           : 0;
    if (holdMs > 0) {
        resultHold_.start(holdMs);
        return;
    }
    // Through reject, not close: a close request still being handled (the
    // question it asks may be open) would swallow a second one.
    QMetaObject::invokeMethod(
        this, [this] { reject(); }, Qt::QueuedConnection);
}
