#pragma once

// The About box: program name and version, the maker's notice and a link to
// the maker's web address.

#include <QDialog>

#include "dialog_builder.h"

class CHyperLink;

class CAboutDlg : public QDialog {
   public:
    explicit CAboutDlg(QWidget *parent = nullptr);

    CHyperLink *Link() const;
    const DialogControls &Controls() const { return controls_; }

   private:
    void OnInitDialog();

    DialogControls controls_;
};
