/*
 * Subclasses a static control so that it acts as a link. Each Link record holds the address and an
 * underlined copy of the control's font; it lives as the subclass data and is freed on
 * WM_NCDESTROY. AttachHyperLink installs the subclass first, then sends the parent's font through
 * it, so the underlined copy exists from the start. The owning dialog calls HyperLinkColours from
 * WM_CTLCOLORSTATIC.
 */
#include "hyper_link_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include "link_colour.h"

namespace {

constexpr UINT_PTR kSubclassId = 1;

struct Link {
    std::wstring address;
    HFONT underlined = nullptr;
};

void ReplaceFont(Link &link, HFONT font)
{
    if (link.underlined != nullptr) {
        DeleteObject(link.underlined);
        link.underlined = nullptr;
    }
    LOGFONTW look{};
    // With no font, or one whose LOGFONT cannot be read, the link keeps no underlined font and
    // null is passed on.
    if (font != nullptr && GetObjectW(font, sizeof look, &look) == sizeof look) {
        look.lfUnderline = TRUE;
        link.underlined = CreateFontIndirectW(&look);
    }
}

LRESULT CALLBACK LinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data)
{
    auto *link = reinterpret_cast<Link *>(data);
    switch (message) {
        case WM_SETFONT:
            // Whatever font the control is given, it shows it underlined.
            ReplaceFont(*link, reinterpret_cast<HFONT>(wParam));
            // The control is given the underlined copy, never the font it was sent; that font
            // stays its sender's.
            return DefSubclassProc(window, message, reinterpret_cast<WPARAM>(link->underlined),
                                   lParam);
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
            // Returning TRUE stops the default handling, which would put the class cursor back.
            return TRUE;
        case WM_LBUTTONUP: {
            // Read as signed values, because with the mouse captured the release can lie left of
            // or above the control.
            const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client{};
            GetClientRect(window, &client);
            // A press that is dragged off the link and released elsewhere opens nothing.
            if (PtInRect(&client, at)) {
                // A window the operator sees: the browser opens in front.
                ShellExecuteW(nullptr, L"open", link->address.c_str(), nullptr, nullptr,
                              SW_SHOWNORMAL);
                InvalidateRect(window, nullptr, TRUE);
            }
            break;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, LinkProc, kSubclassId);
            // The underlined font is deleted before the record that holds it.
            ReplaceFont(*link, nullptr);
            delete link;
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

void AttachHyperLink(HWND control, std::wstring address)
{
    auto *link = new Link{std::move(address), nullptr};
    SetWindowSubclass(control, LinkProc, kSubclassId, reinterpret_cast<DWORD_PTR>(link));
    // Sent after the subclass is installed, so LinkProc builds the underlined copy of the parent's
    // font.
    SendMessageW(control, WM_SETFONT, SendMessageW(GetParent(control), WM_GETFONT, 0, 0), TRUE);
}

INT_PTR HyperLinkColours(HDC dc)
{
    SetTextColor(dc, static_cast<COLORREF>(kLinkColour));
    SetBkMode(dc, TRANSPARENT);
    // A null brush leaves the dialog's own background behind the text unpainted.
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}
