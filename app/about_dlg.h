#pragma once

// The About box: program name and version, the maker's notice and a link to
// the maker's web address.

#include <QDialog>

#include "dialog_builder.h"

class CHyperLink;

class CAboutDlg : public QDialog {
   public:
    static constexpr int kVersionMajor = 4;
    static constexpr int kVersionMinor = 2;

    explicit CAboutDlg(QWidget *parent = nullptr);

    CHyperLink *Link() const;
    const DialogControls &Controls() const { return controls_; }

   private:
    void OnInitDialog();

    DialogControls controls_;
};
