// Renders the main dialog in the middle of an upgrade (scripted engine) to a
// PNG file, to judge the layout: dialog_snapshot out.png [about.png]. Runs on
// whatever platform Qt picks (a display, Xvfb, or offscreen).

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "about_dlg.h"
#include "fake_engine.h"
#include "korvath_dlg.h"
#include "temp_dir.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_snapshot out.png [about.png]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString aboutOut = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QApplication app(argc, argv);
    TempDirectory directory;  // the dialog's log.txt goes there

    FakeEngine engine;
    engine.version = "LBT-CP-04.17-R2-DEMO-20261201";
    engine.runSteps = 100;
    int exitCode = 8;
    KorvathController controller(engine, exitCode);
    controller.SetFirmwareImage(SomeImage());
    controller.SetComPort(3);
    CKorvathDlg dialog(controller);
    bool saved = false;
    engine.runSteps = 1000;
    engine.onStep = [&](int step) {
        if (step != 430) {
            return;
        }
        saved = dialog.grab().save(out);
        if (!aboutOut.isEmpty()) {
            CAboutDlg about(&dialog);
            about.show();
            QApplication::processEvents();
            about.grab().save(aboutOut);
        }
        QMetaObject::invokeMethod(
            &dialog, [&dialog] { dialog.close(); }, Qt::QueuedConnection);
    };
    QTimer::singleShot(100, &dialog,
                       [&] { dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click(); });
    dialog.SetMessageBoxes([](const QString &) {}, [](const QString &) { return true; });
    dialog.exec();
    std::printf("%s\n", saved ? "saved" : "not saved");
    return saved ? 0 : 1;
}
