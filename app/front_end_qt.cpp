// The Qt build's front end: the dialog on a display, or automatic mode on
// the console when there is none.

#include <QApplication>
#include <cstdio>

#include "display.h"
#include "front_end.h"
#include "korvath_dlg.h"
#include "stop_signals.h"

void RunFrontEnd(const char *programName, UpgradeDialogController &controller)
{
    if (controller.AutoMode() && !DisplayConfigured()) {
        RunConsoleDialog(controller);
        return;
    }
    if (PrepareDisplay(controller.AutoMode()) == DisplayPlan::NoDisplay) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return;
    }
    // Qt sees the program's name alone: the whole command line has been
    // checked already, and none of Qt's own options may slip past that.
    int qtArgc = 1;
    char *qtArgv[] = {const_cast<char *>(programName), nullptr};
    QApplication application(qtArgc, qtArgv);
    if (!controller.AutoMode() && StartedOffscreenByFallback()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return;
    }
    FrontEndSession session(controller);
    CKorvathDlg dialog(controller);
    const StopSignals stopSignals([&dialog] { dialog.OnStopSignal(); });
    dialog.exec();
    session.Finish();
}
