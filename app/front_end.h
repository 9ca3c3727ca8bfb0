#pragma once

// The front end that shows the main dialog for the controller, chosen per
// build: the Qt dialog (front_end_qt.cpp) or the Win32 dialog
// (win32/front_end_win32.cpp), each with the console serving automatic mode
// where no window can be shown.

#include "auto_run_report.h"

class UpgradeDialogController;

// Shows the dialog for the controller and returns once it has closed.
// programName is the program's argv[0].
void RunFrontEnd(const char *programName, UpgradeDialogController &controller);

// What every front end does around its dialog: automatic mode's report on
// standard output and standard error, and the run history fed with every
// attempt.
class FrontEndSession {
   public:
    explicit FrontEndSession(UpgradeDialogController &controller);
    // Finish(), when it was not called.
    ~FrontEndSession();
    // Once the dialog has closed, while it still exists (a log line lost
    // in interactive mode is told in its message box): prints automatic
    // mode's summary line.
    void Finish();
    FrontEndSession(const FrontEndSession &) = delete;
    FrontEndSession &operator=(const FrontEndSession &) = delete;

   private:
    UpgradeDialogController &controller_;
    AutoRunReport report_;
    bool finished_ = false;
};

// Runs automatic mode on the console, without any window.
void RunConsoleDialog(UpgradeDialogController &controller);
