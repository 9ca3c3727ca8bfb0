#pragma once

// The dialog templates of dialog_templates.h as Windows' dialog manager reads
// them: an extended dialog template in memory (header, font, then one item
// per control, each on a 4-byte boundary), so that the layout in dialog units
// exists once for both dialogs, Qt's and Win32's.

#include <vector>

#include "dialog_templates.h"
#include "win32_api.h"

// The window styles of a dialog's own frame (caption, system menu, ...);
// DS_SETFONT is added.
struct DialogFrame {
    DWORD style;
    DWORD exStyle;
};

// The face Windows gets for the template's: MS Sans Serif is a bitmap font
// that does not scale, so the dialog asks for the logical dialog face, which
// maps to its scalable look-alike.
const wchar_t *WindowsFontFace(const char *templateFace);

// The template's bytes; storage from operator new is aligned for the
// template's DWORDs.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate &dialog, const DialogFrame &frame);
