#pragma once

// Builds a dialog from its template: title, font, fixed client size and the
// controls, each placed by converting its dialog units to pixels with the
// dialog font's metrics.

#include <QDialog>
#include <utility>
#include <vector>

#include "dialog_templates.h"
#include "dialog_units.h"

class DialogControls {
   public:
    explicit DialogControls(DialogUnits units) : units_(units) {}

    // The control with this id (the first, for IDC_STATIC), or null.
    QWidget *Item(int id) const;
    template <typename T>
    T *Item(int id) const
    {
        return dynamic_cast<T *>(Item(id));
    }
    const DialogUnits &Units() const { return units_; }
    void Add(int id, QWidget *widget) { items_.emplace_back(id, widget); }

   private:
    DialogUnits units_;
    std::vector<std::pair<int, QWidget *>> items_;
};

// The font a template names; faces the system lacks fall back to a similar
// sans-serif face.
QFont DialogFont(const DialogTemplate &dialogTemplate);

// The template's font, smaller where the dialog would not fit into available
// (a small screen at a high scale factor): the whole window, its title bar
// and close box with it, stays on the screen. An empty size fits anything.
QFont FittingDialogFont(const DialogTemplate &dialogTemplate, const QSize &available);

DialogControls BuildDialog(QDialog &dialog, const DialogTemplate &dialogTemplate);
