#include "korvath_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "about_dlg.h"
#include "app_icon.h"
#include "port_list.h"
#include "string_table.h"
#include "text_progress_ctrl.h"

namespace {

constexpr const char *kMessageBoxTitle = "Dunmere";

}  // namespace

CKorvathDlg::CKorvathDlg(KorvathController &controller, QWidget *parent)
    : QDialog(parent),
      controller_(controller),
      controls_(BuildDialog(*this, MainDialogTemplate())),
      pump_([this] { return controller_.OnKickIdle(); })
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());

    portList_ = controls_.Item<QComboBox>(IDC_COMPORT);
    checkButton_ = controls_.Item<QPushButton>(IDC_CHECK_CONNECTION);
    upgradeButton_ = controls_.Item<QPushButton>(IDC_UPGRADE);
    aboutButton_ = controls_.Item<QPushButton>(IDC_ABOUT);
    exitButton_ = controls_.Item<QPushButton>(IDOK);
    progress_ = controls_.Item<CTextProgressCtrl>(IDC_PROGRESS);
    versionLine_ = controls_.Item<QLabel>(IDC_VERSION);

    ports_ = new PortList(portList_, [this](const QString &text) { inform_(text); });

    connect(upgradeButton_, &QPushButton::clicked, this, [this] { controller_.OnUpgrade(); });
    connect(checkButton_, &QPushButton::clicked, this, [this] { controller_.OnCheckConnection(); });
    connect(aboutButton_, &QPushButton::clicked, this, &CKorvathDlg::OnAbout);
    connect(exitButton_, &QPushButton::clicked, this, &CKorvathDlg::accept);

    // The window system offers no menu of its own here, so the About item
    // lives in the window's context menu (right click anywhere on the
    // dialog). Like a system menu item it stays usable during a run; the run
    // waits while the box is open.
    const std::string_view aboutItem = LoadString(IDS_ABOUTBOX);
    if (!aboutItem.empty()) {
        aboutAction_ = new QAction(
            QString::fromUtf8(aboutItem.data(), static_cast<qsizetype>(aboutItem.size())), this);
        connect(aboutAction_, &QAction::triggered, this, &CKorvathDlg::OnAbout);
        addAction(aboutAction_);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    inform_ = [this](const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kMessageBoxTitle), text,
                        QMessageBox::Ok, this);
        box.exec();
    };
    ask_ = [this](const QString &text) {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(kMessageBoxTitle), text,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    };

    controller_.AttachView(this);
}

CKorvathDlg::~CKorvathDlg()
{
    controller_.AttachView(nullptr);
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
    pump_.Start(QThread::currentThread()->loopLevel() + 1);
    const int result = QDialog::exec();
    pump_.Stop();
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

void CKorvathDlg::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && qobject_cast<QPushButton *>(focusWidget()) == nullptr) {
        // Enter outside a button goes to the default button, Check
        // connection, which answers once enabled although it is never shown.
        if (checkButton_->isEnabled()) {
            controller_.OnCheckConnection();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CKorvathDlg::Close(int result)
{
    closing_ = true;
    pump_.Stop();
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
    portList_->setEnabled(controls.portList);
    upgradeButton_->setEnabled(controls.upgrade);
    checkButton_->setEnabled(controls.checkConnection);
    aboutButton_->setEnabled(controls.about);
    exitButton_->setEnabled(controls.exit);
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

void CKorvathDlg::SetVersionText(const std::string &text)
{
    versionLine_->setText(QString::fromStdString(text));
}

void CKorvathDlg::ShowMessage(const std::string &text)
{
    inform_(QString::fromStdString(text));
}

bool CKorvathDlg::AskYesNo(const std::string &text)
{
    return ask_(QString::fromStdString(text));
}

void CKorvathDlg::PostClose()
{
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void CKorvathDlg::FocusCheckButton()
{
    checkButton_->setFocus();
}
