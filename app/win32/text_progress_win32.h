#pragma once

// CTextProgressCtrl as a window class of its own: a progress bar that draws
// its text (or its percentage) across itself, in one colour over the filled
// part and another over the empty part, painted off-screen with the parent's
// font. It answers the progress control's messages (range, position, step,
// colours) and two of its own, the text colour and whether text is shown;
// its window text is the text it draws. What it shows is TextProgressState's.

#include "win32_api.h"

inline constexpr const wchar_t *kTextProgressClass = L"DunmereTextProgress";

// The messages of its own: lParam the colour, answered with the previous one;
// wParam 0 or 1, answered with 0.
inline constexpr UINT kSetTextColourMessage = WM_USER + 100;
inline constexpr UINT kShowTextMessage = WM_USER + 101;

class TextProgressState;

// Paints the bar as state lays it out into client of target, its text in
// font (the parent's), with the focus rectangle when focused.
void PaintTextProgress(HDC target, const RECT &client, const TextProgressState &state, HFONT font,
                       bool focused);

// Registers the class for the process (once; later calls do nothing).
bool RegisterTextProgressClass(HINSTANCE instance);
