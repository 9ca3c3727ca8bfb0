/*
 * A window class that answers the progress bar's messages and paints a bar with a text centred
 * over it. The text takes one colour over the filled part and another over the empty part. Each
 * window keeps its values in a TextProgressState that is made at WM_NCCREATE, kept in
 * GWLP_USERDATA and freed at WM_NCDESTROY. The state computes the layout and the drawing code here
 * renders it. RegisterTextProgressClass must succeed before windows of kTextProgressClass are
 * made, and calling it again is harmless.
 */
#include "text_progress_win32.h"

#include <commctrl.h>

#include <string>

#include "text_progress_state.h"
#include "wide_text.h"

namespace {

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, which
// TextProgressProc checks for.
TextProgressState *StateOf(HWND window)
{
    return reinterpret_cast<TextProgressState *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int ClientWidth(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return client.right - client.left;
}

// Set position: redrawn at once, and only when the filled width changes.
LRESULT SetPos(HWND window, TextProgressState &state, int position)
{
    bool redraw = false;
    // The client width is passed so that the state can compare filled widths in pixels. The
    // previous position is the answer PBM_SETPOS and its relatives return.
    const int previous = state.SetPos(position, ClientWidth(window), redraw);
    if (redraw) {
        // RDW_UPDATENOW paints during this call rather than at a later WM_PAINT, so the new width
        // shows before the sender goes on.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return previous;
}

// The three colour messages share this path: the colour arrives in lParam, the member pointer
// picks which colour is set, and the old colour becomes the answer.
LRESULT ExchangeColour(
    HWND window, TextProgressState::Colour (TextProgressState::*set)(TextProgressState::Colour),
    TextProgressState &state, LPARAM colour)
{
    // No erase is needed, since the painting covers the whole control.
    InvalidateRect(window, nullptr, FALSE);
    return static_cast<LRESULT>((state.*set)(static_cast<TextProgressState::Colour>(colour)));
}

RECT ToRect(const TextProgressState::Rect &rect)
{
    // The state's rectangles are origin and size, while RECT holds edges: {2, 0, 50, 20} becomes
    // {2, 0, 52, 20}.
    return RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

void FillPart(HDC dc, const RECT &part, TextProgressState::Colour colour)
{
    const HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(colour));
    FillRect(dc, &part, brush);
    DeleteObject(brush);
}

void DrawTextClipped(HDC dc, const std::wstring &text, RECT area, const RECT &clip,
                     TextProgressState::Colour colour)
{
    // SaveDC and RestoreDC undo the clip and the text colour. The second call, clipped to the
    // other part, then starts again from the full area.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, static_cast<COLORREF>(colour));
    // The text is laid out over the whole area and only clipped to one part, so the two
    // differently coloured halves join into one centred string. If the filled part ends at x = 80,
    // a letter crossing 80 is split between the colours.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, saved);
}

void DrawFocusFrame(HDC dc, const RECT &frame, const RECT &clip, TextProgressState::Colour colour)
{
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    const LOGBRUSH brush{BS_SOLID, static_cast<COLORREF>(colour), 0};
    // A dotted PS_ALTERNATE line needs a cosmetic pen one pixel wide.
    const HPEN pen = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &brush, 0, nullptr);
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    RestoreDC(dc, saved);
    // Deleted only after RestoreDC has taken the pen out of the context.
    DeleteObject(pen);
}

void Paint(HWND window, const TextProgressState &state)
{
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // The dialog's font is used so the text matches the dialog's other controls.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0));
    PaintTextProgress(screen, client, state, font, GetFocus() == window);
    EndPaint(window, &paint);
}

// Return (keypad Enter too) is taken here and ignored, so that the dialog
// never turns it into a button's command while the bar has the focus; the
// arrows do nothing either. Tab, Escape and mnemonics stay the dialog's.
LRESULT DialogCode(LPARAM message)
{
    const auto *msg = reinterpret_cast<const MSG *>(message);
    const bool returnKey = msg != nullptr &&
                           (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) &&
                           (msg->wParam == VK_RETURN || msg->wParam == L'\r');
    // DLGC_WANTMESSAGE is asked for only while the message is Return, so every other key keeps its
    // dialog meaning.
    return DLGC_WANTARROWS | (returnKey ? DLGC_WANTMESSAGE : 0);
}

LRESULT CALLBACK TextProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The state exists before every later message of the window and lives until WM_NCDESTROY.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TextProgressState));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    TextProgressState *state = StateOf(window);
    // Covers messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, and any after
    // WM_NCDESTROY.
    if (state == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
        case PBM_SETRANGE:
            // PBM_SETRANGE packs both limits as 16-bit halves of lParam, for example MAKELPARAM(0,
            // 100).
            return state->SetRange(LOWORD(lParam), HIWORD(lParam));
        case PBM_SETRANGE32:
            return state->SetRange32(static_cast<int>(wParam), static_cast<int>(lParam));
        case PBM_GETRANGE: {
            TextProgressState::Range range{};
            // As with the common control, a nonzero wParam asks for the low limit as the answer.
            const int answer = state->GetRange(wParam != 0, &range);
            // The PBRANGE pointer is optional; when it is null, only the answer is given.
            if (lParam != 0) {
                auto *out = reinterpret_cast<PBRANGE *>(lParam);
                out->iLow = range.low;
                out->iHigh = range.high;
            }
            return answer;
        }
        case PBM_SETPOS:
            return SetPos(window, *state, static_cast<int>(wParam));
        case PBM_DELTAPOS:
            // Relative to the current position: at 40, a delta of 5 sets 45.
            return SetPos(window, *state, state->GetPos() + static_cast<int>(wParam));
        case PBM_SETSTEP:
            return state->SetStep(static_cast<int>(wParam));
        case PBM_STEPIT:
            return SetPos(window, *state, state->GetPos() + state->Step());
        case PBM_GETPOS:
            return state->GetPos();
        case PBM_SETBARCOLOR:
            return ExchangeColour(window, &TextProgressState::SetBarColour, *state, lParam);
        case PBM_SETBKCOLOR:
            return ExchangeColour(window, &TextProgressState::SetBkColour, *state, lParam);
        case kSetTextColourMessage:
            return ExchangeColour(window, &TextProgressState::SetTextColour, *state, lParam);
        case kShowTextMessage:
            if (state->ShowText(wParam != 0)) {
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_SETTEXT: {
            // DefWindowProc stores the text first, so WM_GETTEXT still returns it. A null text is
            // treated as empty.
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            const auto *text = reinterpret_cast<const wchar_t *>(lParam);
            if (state->SetText(text != nullptr ? Narrow(text).c_str() : "")) {
                InvalidateRect(window, nullptr, TRUE);
            }
            return result;
        }
        case WM_ERASEBKGND:
            return 1;  // the painting covers the whole control
        case WM_SIZE:
            state->Resized();
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_PAINT:
            Paint(window, *state);
            return 0;
        case WM_PRINTCLIENT: {
            RECT client{};
            GetClientRect(window, &client);
            // Draws into the caller's context, never with the focus frame.
            PaintTextProgress(
                reinterpret_cast<HDC>(wParam), client, *state,
                reinterpret_cast<HFONT>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0)), false);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Repaints so that the focus frame appears or disappears.
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_GETDLGCODE:
            return DialogCode(lParam);
        case WM_LBUTTONDOWN:
            return 0;  // a click leaves the focus where it is
        case WM_NCDESTROY:
            // Cleared before the delete, so any message arriving later finds null in StateOf.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete state;
            return DefWindowProcW(window, message, wParam, lParam);
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

void PaintTextProgress(HDC target, const RECT &client, const TextProgressState &state, HFONT font,
                       bool focused)
{
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const auto layout =
        state.LayOut(width, height, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOW));
    if (!layout) {
        // No range to show: the window's colour, not what was there before.
        FillPart(target, client, GetSysColor(COLOR_WINDOW));
        return;
    }
    // Drawn off-screen and copied at the end, so the bar never flickers.
    const HDC canvas = CreateCompatibleDC(target);
    // Made compatible with the target, not the memory context, which would give a monochrome
    // bitmap.
    const HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
    const HGDIOBJ oldBitmap = SelectObject(canvas, bitmap);
    const RECT area{0, 0, width, height};
    const RECT filled = ToRect(layout->filled);
    const RECT empty = ToRect(layout->empty);
    FillPart(canvas, filled, layout->bar);
    FillPart(canvas, empty, layout->background);
    if (!layout->text.empty()) {
        // A null font leaves the context's default font in place, and nothing needs restoring.
        const HGDIOBJ oldFont = font != nullptr ? SelectObject(canvas, font) : nullptr;
        // The fills drawn before must show behind the letters.
        SetBkMode(canvas, TRANSPARENT);
        const std::wstring text = Wide(layout->text);
        DrawTextClipped(canvas, text, area, filled, layout->textOverFilled);
        DrawTextClipped(canvas, text, area, empty, layout->textOverEmpty);
        if (oldFont != nullptr) {
            SelectObject(canvas, oldFont);
        }
    }
    if (focused) {
        // The bar holds the focus during a run: the keyboard is seen to rest
        // here, where no key ends or starts anything. A dotted frame just
        // inside the edge, in the colours swapped as the text's are.
        RECT focus = area;
        InflateRect(&focus, -1, -1);
        // The frame is drawn twice, each time clipped to one part, so its colour flips where the
        // fill ends.
        DrawFocusFrame(canvas, focus, filled, layout->background);
        DrawFocusFrame(canvas, focus, empty, layout->bar);
    }
    // The canvas starts at 0, 0, so it is copied to the client's own origin.
    BitBlt(target, client.left, client.top, width, height, canvas, 0, 0, SRCCOPY);
    SelectObject(canvas, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(canvas);
}

bool RegisterTextProgressClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    // A class that is already registered counts as success, so callers may register more than
    // once.
    if (GetClassInfoExW(instance, kTextProgressClass, &windowClass)) {
        return true;
    }
    windowClass.cbSize = sizeof windowClass;
    // The whole control is repainted when its size changes, since the text is centred on the full
    // width and height.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = TextProgressProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kTextProgressClass;
    return RegisterClassExW(&windowClass) != 0;
}
