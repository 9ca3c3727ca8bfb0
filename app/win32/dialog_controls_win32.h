#pragma once

// The controls of a dialog made from a template (dialog_template_win32.h),
// in the template's order, and what is done to them once they exist.

#include <vector>

#include "dialog_templates.h"
#include "win32_api.h"

// Each control's window, in the template's order (the order the dialog
// manager creates them in, which is also the tab order).
std::vector<HWND> TemplateControls(HWND dialog);

// The first control of a kind, or null.
HWND FirstControlOf(HWND dialog, const DialogTemplate &dialogTemplate, ControlKind kind);

// Labels and links whose text is wider than the template's width (a wider
// face, a longer web address) grow up to the dialog's margin, as on Qt.
void WidenLabelsToText(HWND dialog, const DialogTemplate &dialogTemplate);
