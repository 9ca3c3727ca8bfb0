#pragma once

// CAboutDlg on Win32: the About box from its template, modal over owner: the
// program icon, name and version, the maker's notice and the link to the
// maker's web address.

#include "win32_api.h"

class CAboutDlg {
   public:
    // Shows the box until OK, Escape or its close box ends it, or Dismiss.
    static void Run(HWND owner);
    // Ends the box that is open, if any (the main dialog is closing).
    static void Dismiss();
};
