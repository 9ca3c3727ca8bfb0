// The front end of dunmere.com, the console companion of the dialog program
// dunmere.exe on Windows. A program of the Windows (GUI) subsystem returns
// to cmd.exe and PowerShell at once, so a script could not wait for its
// result; both look for `dunmere` as dunmere.com before dunmere.exe. With
// -a this console program runs the upgrade itself, on the console: the
// script waits for it and reads the exit status, the summary line on
// standard output and the progress line on standard error. Without -a the
// operator wants the dialog: dunmere.exe is started with the same command
// line (already found sound here) and the console is free again at once.

#include <cstdio>
#include <string>

#include "dialog_launch.h"
#include "front_end.h"
#include "upgrade_dialog_controller.h"

void RunFrontEnd(const char *, UpgradeDialogController &controller)
{
    if (controller.AutoMode()) {
        RunConsoleDialog(controller);
        return;
    }
    // The exit status stays OtherFailure, as after any dialog without -a.
    std::string error;
    if (!StartDialogProgram(error)) std::fprintf(stderr, "dunmere: %s\n", error.c_str());
}
