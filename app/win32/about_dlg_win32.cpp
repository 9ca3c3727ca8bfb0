/*
 * Shows the About box modally from a template built in memory, and lets the main dialog end it
 * through Dismiss. AboutProc fills in the version, turns the web address label into a link using
 * the label's own text, widens labels to fit their text and sets an icon scaled to the window's
 * DPI. Each icon it sets is destroyed when a new one replaces it or when the box is destroyed.
 * openBox is set on WM_INITDIALOG and cleared on WM_DESTROY, so Dismiss posts only while a box
 * exists.
 */
#include "about_dlg_win32.h"

#include <vector>

#include "app_icon_win32.h"
#include "dialog_controls_win32.h"
#include "dialog_template_win32.h"
#include "hyper_link_win32.h"
#include "string_table.h"
#include "wide_text.h"

namespace {

constexpr DialogFrame kAboutFrame = {DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                     0};
constexpr int kIconPx = 32;  // at 96 DPI
constexpr int kBaseDpi = 96;

HWND openBox = nullptr;  // the GUI thread's only

void ShowIcon(HWND box)
{
    const HWND iconControl = FirstControlOf(box, AboutDialogTemplate(), ControlKind::Icon);
    if (iconControl == nullptr) {
        return;
    }
    // At 144 DPI the icon is MulDiv(32, 144, 96) = 48 pixels square.
    const HICON icon = MakeProgramIcon(MulDiv(kIconPx, static_cast<int>(WindowDpi(box)), kBaseDpi));
    // STM_SETICON hands back the icon shown before; destroying it keeps each DPI change from
    // leaving one icon behind.
    const auto old = reinterpret_cast<HICON>(
        SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
    if (old != nullptr) {
        DestroyIcon(old);
    }
}

void DropIcon(HWND box)
{
    const HWND iconControl = FirstControlOf(box, AboutDialogTemplate(), ControlKind::Icon);
    if (iconControl != nullptr) {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(iconControl, STM_SETICON, 0, 0));
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

INT_PTR CALLBACK AboutProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_INITDIALOG:
            openBox = box;
            SetDlgItemTextW(box, IDC_ABOUT_VERSION, Wide(AboutVersionText()).c_str());
            if (const HWND link = GetDlgItem(box, IDC_WEB_ADDRESS)) {
                std::wstring address(static_cast<std::size_t>(GetWindowTextLengthW(link)) + 1,
                                     L'\0');
                address.resize(static_cast<std::size_t>(
                    GetWindowTextW(link, address.data(), static_cast<int>(address.size()))));
                // Attached before WidenLabelsToText, so the link is measured in the underlined
                // font it is drawn in.
                AttachHyperLink(link, address);
            }
            WidenLabelsToText(box, AboutDialogTemplate());
            ShowIcon(box);
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(box, IDC_WEB_ADDRESS)) {
                return HyperLinkColours(reinterpret_cast<HDC>(wParam));
            }
            return FALSE;
        case WM_DPICHANGED:
            ShowIcon(box);
            // Only the icon needs redrawing at the new size.
            return FALSE;  // the dialog manager scales the rest
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(box, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            DropIcon(box);
            openBox = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void CAboutDlg::Run(HWND owner)
{
    // The template vector lives until DialogBoxIndirectParamW returns, which happens only once the
    // box has closed.
    const std::vector<WORD> bytes = BuildDialogTemplate(AboutDialogTemplate(), kAboutFrame);
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<const DLGTEMPLATE *>(bytes.data()), owner, AboutProc,
                            0);
}

void CAboutDlg::Dismiss()
{
    if (openBox != nullptr) {
        // Posted, not sent, so the box ends through its own WM_COMMAND handler when the GUI
        // thread's loop reaches the message.
        PostMessageW(openBox, WM_COMMAND, IDCANCEL, 0);
    }
}
