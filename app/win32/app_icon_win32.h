#pragma once

// The program icon as Windows icons, drawn at run time from its one design
// (icon_design.h) at the sizes the screen's DPI asks for, so it is crisp at
// any scale.

#include "win32_api.h"

// A bitmap of width x height pixels of 32 bits (blue, green, red, alpha),
// rows from the top, whose pixels are at *bits; the caller deletes it.
HBITMAP CreatePixelBitmap(int width, int height, void **bits);

// An icon size x size pixels; the caller destroys it (DestroyIcon).
HICON MakeProgramIcon(int size);

// The DPI of the screen a window is on (the system's, where Windows cannot
// tell per window).
UINT WindowDpi(HWND window);

// The window's title bar and task bar icons, at its DPI; replaces and
// destroys the ones set before.
void SetWindowIcons(HWND window);
