#pragma once

// The two dialog templates: titles, font, size and controls with their ids,
// texts and positions in dialog units.

#include <span>

enum ControlId : int {
    IDC_STATIC = -1,
    IDOK = 1,
    IDC_CHECK_CONNECTION = 3,
    IDC_UPGRADE = 4,
    IDC_ABOUT = 6,
    IDC_PROGRESS = 1000,
    IDC_COMPORT = 1001,
    IDC_VERSION = 1016,
    IDC_DEVICE = 1017,
    IDC_WEB_ADDRESS = 1019,
    IDC_ABOUT_VERSION = 1020,
};

enum DialogId : int {
    IDD_ABOUTBOX = 100,
    IDD_DUNMERE_DIALOG = 102,
};

enum class ControlKind {
    GroupBox,
    Label,          // left-aligned static text
    RightLabel,     // right-aligned static text
    EllipsisLabel,  // static text ending in "..." when too long
    DropDownList,
    PushButton,
    DefaultButton,
    TextProgress,  // CTextProgressCtrl
    HyperLink,     // CHyperLink
    Icon,          // the program icon at its natural size (32 pixels)
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char *text;
    int x, y, width, height;  // dialog units
    bool visible;
    bool enabled;
};

struct DialogTemplate {
    int id;
    const char *title;
    int width, height;  // dialog units
    const char *fontFace;
    int pointSize;
    std::span<const ControlTemplate> controls;
};

const DialogTemplate &MainDialogTemplate();
const DialogTemplate &AboutDialogTemplate();
