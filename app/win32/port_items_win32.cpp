/*
 * Builds the port list's items from the names the ports module reports, and refills a combo box
 * with them, measuring each item in the combo's own font so that the open list can be widened to
 * fit the longest name.
 */
#include "port_items_win32.h"

#include <algorithm>

#include "ports/port_names.h"
#include "wide_text.h"

std::vector<std::string> WindowsPortItems()
{
    return linnox::ports::NamedPortTexts(linnox::ports::ListNamedPorts());
}

void FillPortList(HWND combo)
{
    // Read before CB_RESETCONTENT, which empties the list and so clears the selection.
    const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const HDC dc = GetDC(combo);
    // The combo's font goes into the device context so that the measured widths match what the
    // combo draws.
    const HGDIOBJ previousFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const std::string &item : WindowsPortItems()) {
        const std::wstring text = Wide(item);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, previousFont);
    ReleaseDC(combo, dc);
    // The text, the scroll bar beside it, the frame and a little room.
    const LONG open = widest + GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE) + 8;
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(open), 0);
    // Only put back when there was a selection; otherwise the refilled list stays unselected.
    if (selected != CB_ERR) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}
