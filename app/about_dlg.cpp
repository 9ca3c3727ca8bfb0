#include "about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "hyper_link.h"
#include "info_block.h"

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent), controls_(BuildDialog(*this, AboutDialogTemplate()))
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    connect(controls_.Item<QPushButton>(IDOK), &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

CHyperLink *CAboutDlg::Link() const
{
    return controls_.Item<CHyperLink>(IDC_WEB_ADDRESS);
}

void CAboutDlg::OnInitDialog()
{
    // The program's version is the programmer version it writes into the
    // info block, fixed by the device's side; not the release (package)
    // version, which debian/changelog holds.
    controls_.Item<QLabel>(IDC_ABOUT_VERSION)
        ->setText(QString::asprintf("Zolvani Firmware Dunmere   v%d.%d", kProgVersionMajor,
                                    kProgVersionMinor));
}
