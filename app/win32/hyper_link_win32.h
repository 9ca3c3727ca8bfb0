#pragma once

// CHyperLink on a static control: the text underlined and in the link colour
// at all times, the hand cursor over it, and a click opens its address with
// the shell. The underlined font follows the control's font (a DPI change
// sets a new one).

#include <string>

#include "win32_api.h"

// Makes the static control (SS_NOTIFY) a link to address.
void AttachHyperLink(HWND control, std::wstring address);

// The dialog's answer to WM_CTLCOLORSTATIC for the link: its colour over the
// dialog's own background.
INT_PTR HyperLinkColours(HDC dc);
