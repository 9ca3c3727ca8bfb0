/*
 * Matches a dialog's child windows to its template's entries by position and resizes label and
 * link controls to fit their text. TemplateControls lists the children in creation order.
 * FirstControlOf and WidenLabelsToText both rely on entry i of that list being template control i.
 * WidenLabelsToText has to run after the controls have their final text and font.
 */
#include "dialog_controls_win32.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kMarginUnits = 7;
// Room for a character more than measured: a static control draws some
// faces (the link's underlined one) a little wider than they measure.
constexpr int kSlackUnits = 4;

bool Widens(ControlKind kind)
{
    return kind == ControlKind::Label || kind == ControlKind::HyperLink;
}

}  // namespace

std::vector<HWND> TemplateControls(HWND dialog)
{
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
    }
    return controls;
}

HWND FirstControlOf(HWND dialog, const DialogTemplate &dialogTemplate, ControlKind kind)
{
    const std::vector<HWND> controls = TemplateControls(dialog);
    // Bounded by both counts, so a template and a window with different numbers of controls never
    // index past either list.
    for (std::size_t i = 0; i < dialogTemplate.controls.size() && i < controls.size(); ++i) {
        if (dialogTemplate.controls[i].kind == kind) {
            return controls[i];
        }
    }
    return nullptr;
}

void WidenLabelsToText(HWND dialog, const DialogTemplate &dialogTemplate)
{
    const std::vector<HWND> controls = TemplateControls(dialog);
    RECT margin{kMarginUnits, 0, kSlackUnits, 0};
    // Converts dialog units to pixels: left becomes the margin kept before the dialog's right
    // edge, right the slack added to the measured text.
    MapDialogRect(dialog, &margin);
    RECT client{};
    GetClientRect(dialog, &client);
    for (std::size_t i = 0; i < dialogTemplate.controls.size() && i < controls.size(); ++i) {
        if (!Widens(dialogTemplate.controls[i].kind)) {
            continue;
        }
        const HWND label = controls[i];
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
        const HDC dc = GetDC(label);
        const HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
        // Measured as the control draws it.
        RECT extent{};
        // With an empty rectangle and DT_CALCRECT nothing is drawn; extent's right edge becomes
        // the text's width in pixels.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        RECT area{};
        GetWindowRect(label, &area);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&area), 2);
        // The width available from the label's left edge up to the margin before the client area's
        // right edge.
        const int room = client.right - margin.left - area.left;
        // A label never gets narrower than its template width. A label at 200 px in a 400 px
        // client with a 10 px margin, 120 px wide, with 250 px of text and 6 px of slack, gets
        // max(120, min(256, 190)) = 190.
        const int width =
            std::max<int>(area.right - area.left, std::min<int>(extent.right + margin.right, room));
        SetWindowPos(label, nullptr, 0, 0, width, area.bottom - area.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
