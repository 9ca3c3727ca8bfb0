/*
 * Builds the About box from its template, makes the OK button accept it and writes the version
 * text into the version label. Link fetches the web-address control by its id.
 */
#include "about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "hyper_link.h"
#include "string_table.h"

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
    // Item returns null when no control has this id or it is not a QLabel.
    controls_.Item<QLabel>(IDC_ABOUT_VERSION)->setText(QString::fromStdString(AboutVersionText()));
}
