// Renders the main dialog in the middle of an upgrade (scripted engine) to a
// PNG file, to judge the layout: dialog_snapshot out.png [about.png]. Runs on
// whatever platform Qt picks (a display, Xvfb, or offscreen).

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "about_dlg.h"
#include "fake_engine.h"
#include "korvath_dlg.h"
#include "support/scratch_dir.h"
#include "text_progress_ctrl.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_snapshot out.png [about.png]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString aboutOut = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QApplication app(argc, argv);
    testsupport::ScratchWorkDir directory;  // the dialog's log.txt goes there

    FakeEngine engine;
    engine.version = "LBT-CP-04.17-R2-DEMO-20261201";
    engine.runSteps = 100;
    engine.identity = {"356938035643809", 4003};
    UpgradeResult exitCode = UpgradeResult::OtherFailure;
    UpgradeDialogController controller(engine, exitCode);
    controller.SetFirmwareImage(SomeImage());
    controller.SetComPort(3);
    CKorvathDlg dialog(controller);
    bool saved = false;
    engine.runSteps = 1000;
    // Steps run on the engine's thread: the one after the pictured step
    // waits until the picture has been taken on the dialog's thread.
    std::atomic<bool> taken{false};
    // A paced run's clock: 40 ms per step, so the bar's times are those of
    // a real upgrade rather than of the scripted one.
    std::atomic<int> stepsDone{0};
    controller.SetClock([&] { return std::int64_t{stepsDone.load()} * 40; });
    engine.onStep = [&](int step) {
        stepsDone = step;
        while (step == 431 && !taken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (taken || dialog.Progress()->GetPos() != 430) {
            return;
        }
        saved = dialog.grab().save(out);
        if (!aboutOut.isEmpty()) {
            CAboutDlg about(&dialog);
            about.show();
            QApplication::processEvents();
            about.grab().save(aboutOut);
        }
        taken = true;
        QMetaObject::invokeMethod(
            &dialog, [&dialog] { dialog.close(); }, Qt::QueuedConnection);
    });
    poll.start(5);
    QTimer::singleShot(100, &dialog,
                       [&] { dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click(); });
    dialog.SetMessageBoxes([](QMessageBox::Icon, const QString &) {},
                           [](const QString &) { return true; });
    dialog.exec();
    std::printf("%s\n", saved ? "saved" : "not saved");
    return saved ? 0 : 1;
}
