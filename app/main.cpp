// Dunmere: upgrades an LBT's flash firmware over a serial line, with a
// dialog for the operator or unattended with -a (the result is the exit
// status).

#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "auto_run_report.h"
#include "display.h"
#include "engine_binding.h"
#include "firmware.h"
#include "info_block.h"
#include "korvath_app.h"
#include "korvath_dlg.h"
#include "log_file.h"
#include "run_history.h"
#include "stop_signals.h"

namespace {

void RunDialog(const char *programName, UpgradeDialogController &controller)
{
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
    // Automatic mode also speaks to the script and the terminal that run it.
    AutoRunReport report(stdout, stderr, isatty(STDERR_FILENO) != 0, [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    });
    if (controller.AutoMode()) {
        controller.AttachAutoReport(&report);
    }
    // Every attempt also goes into the user's run history, which survives
    // restarts; a history that cannot be written costs its lines alone.
    controller.AttachRunHistory(&TheRunHistory(), std::to_string(kProgVersionMajor) + "." +
                                                      std::to_string(kProgVersionMinor));
    FeedLogLinesTo(&TheRunHistory());
    CKorvathDlg dialog(controller);
    const StopSignals stopSignals([&dialog] { dialog.OnStopSignal(); });
    dialog.exec();
    FeedLogLinesTo(nullptr);
    controller.FinishAutoReport();
}

}  // namespace

int main(int argc, char **argv)
{
    // The exit status is the upgrade's result: a summary line that meets a
    // closed pipe (dunmere -a | true) must not end the program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor may a file size limit (prlimit --fsize, a trace file under a quota)
    // kill it mid-flash: a failed log or trace write then costs those lines
    // alone, and the log's is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    // Read before anything else can take options out of argv.
    const std::vector<std::string> words(argc > 0 ? argv + 1 : argv, argv + argc);
    EngineBinding engine;
    const char *programName = argc > 0 ? argv[0] : "dunmere";
    CKorvathApp app(engine, Firmware_BuiltIn(), [programName](UpgradeDialogController &controller) {
        RunDialog(programName, controller);
    });
    app.SetWarningSink(
        [](const std::string &line) { std::fprintf(stderr, "dunmere: %s\n", line.c_str()); });
    const int status = app.Run(words);
    if (!app.Error().empty()) {
        std::fprintf(stderr, "dunmere: %s\n%s\n", app.Error().c_str(), kUsageLine);
    }
    return status;
}
