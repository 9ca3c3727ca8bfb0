// The front end of a build without a dialog: automatic mode on the console.

#include <cstdio>

#include "front_end.h"
#include "upgrade_dialog_controller.h"

void RunFrontEnd(const char *, UpgradeDialogController &controller)
{
    if (!controller.AutoMode()) {
        // The exit status stays OtherFailure.
        std::fprintf(stderr, "%s\n", kNoDialogMessage);
        return;
    }
    RunConsoleDialog(controller);
}
