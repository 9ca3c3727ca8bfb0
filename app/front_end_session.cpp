#include <chrono>
#include <cstdio>
#include <string>

#include "auto_run_report.h"
#include "console_dialog.h"
#include "front_end.h"
#include "info_block.h"
#include "log_file.h"
#include "platform.h"
#include "run_history.h"

FrontEndSession::FrontEndSession(UpgradeDialogController &controller)
    : controller_(controller), report_(stdout, stderr, StandardErrorIsTerminal(), [] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
    // Automatic mode also speaks to the script and the terminal that run it.
    if (controller_.AutoMode()) {
        controller_.AttachAutoReport(&report_);
    }
    // Every attempt also goes into the user's run history, which survives
    // restarts; a history that cannot be written costs its lines alone.
    controller_.AttachRunHistory(&TheRunHistory(), std::to_string(kProgVersionMajor) + "." +
                                                       std::to_string(kProgVersionMinor));
    FeedLogLinesTo(&TheRunHistory());
}

FrontEndSession::~FrontEndSession()
{
    Finish();
}

void FrontEndSession::Finish()
{
    if (finished_) {
        return;
    }
    finished_ = true;
    FeedLogLinesTo(nullptr);
    controller_.FinishAutoReport();
    controller_.AttachAutoReport(nullptr);
}

void RunConsoleDialog(UpgradeDialogController &controller)
{
    FrontEndSession session(controller);
    ConsoleDialog dialog(controller);
    {
        const ConsoleStop stop([&dialog] { dialog.PostStop(); });
        dialog.Run();
    }
    session.Finish();
}
