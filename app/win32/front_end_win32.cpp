// The Windows build's front end: the dialog on the desktop, or automatic
// mode on the console where no window can be made (no desktop: a service
// session without one, wine without a display).

#include "win32_api.h"
// after windows.h
#include <commctrl.h>

#include <cstdio>

#include "front_end.h"
#include "korvath_dlg_win32.h"

namespace {

constexpr const char *kNoDesktopMessage =
    "dunmere: no desktop to show the dialog on; use -a to upgrade unattended";

}  // namespace

void RunFrontEnd(const char *, UpgradeDialogController &controller)
{
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    std::unique_ptr<CKorvathDlg> dialog = CKorvathDlg::Create(controller);
    if (!dialog) {
        if (controller.AutoMode()) {
            RunConsoleDialog(controller);
        } else {
            // The exit status stays OtherFailure.
            std::fprintf(stderr, "%s\n", kNoDesktopMessage);
        }
        return;
    }
    FrontEndSession session(controller);
    dialog->RunModal();
    session.Finish();
}
