#include "dialog_templates.h"

#include "app_settings.h"

namespace {

constexpr ControlTemplate kMainControls[] = {
    {IDC_STATIC, ControlKind::GroupBox, "PC Connection to device", 7, 7, 273, 33, true, true},
    {IDC_STATIC, ControlKind::RightLabel, "&COM Port", 27, 22, 56, 12, true, true},
    {IDC_COMPORT, ControlKind::DropDownList, "", 86, 20, 91, 177, true, true},
    // Never shown: its mnemonic does nothing and it is never the default.
    {IDC_CHECK_CONNECTION, ControlKind::PushButton, "&Check connection", 199, 19, 65, 15, false,
     false},
    {IDC_STATIC, ControlKind::GroupBox, "Upgrade device", 7, 42, 273, 61, true, true},
    {IDC_UPGRADE, ControlKind::DefaultButton, "&Upgrade", 13, 58, 63, 14, true, true},
    {IDC_PROGRESS, ControlKind::TextProgress, "", 86, 58, 188, 14, true, true},
    {IDC_VERSION, ControlKind::EllipsisLabel, "Device will be upgraded to latest firmware", 15, 79,
     258, 11, true, true},
    // The port, baud rate and transport in use and the device found, on a
    // line of their own so that a long version never hides them.
    {IDC_DEVICE, ControlKind::EllipsisLabel, "", 15, 90, 258, 11, true, true},
    {IDC_ABOUT, ControlKind::PushButton, "&About...", 7, 109, 50, 14, true, true},
    {IDOK, ControlKind::PushButton, "E&xit", 231, 109, 50, 14, true, true},
};

constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::Icon, "", 11, 9, 0, 0, true, true},
    {IDC_ABOUT_VERSION, ControlKind::Label, "Zolvani Firmware Dunmere", 40, 10, 133, 8, true, true},
    {IDC_STATIC, ControlKind::Label, kMakerNotice, 40, 22, 119, 8, true, true},
    {IDC_WEB_ADDRESS, ControlKind::HyperLink, kMakerWebAddress, 40, 39, 82, 10, true, true},
    {IDOK, ControlKind::DefaultButton, "OK", 178, 7, 50, 14, true, true},
};

constexpr DialogTemplate kMainDialog = {
    IDD_DUNMERE_DIALOG, "Zolvani Phone/LBT Dunmere", 288, 130, "MS Sans Serif", 8, kMainControls,
};

constexpr DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX, "About", 235, 66, "MS Sans Serif", 8, kAboutControls,
};

}  // namespace

const DialogTemplate &MainDialogTemplate()
{
    return kMainDialog;
}

const DialogTemplate &AboutDialogTemplate()
{
    return kAboutDialog;
}
