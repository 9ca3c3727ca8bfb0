// The dialogs on Qt's offscreen platform with a fake engine: the template's
// layout in pixels, the idle steps of a run and the operator's input between
// them, automatic mode through the real event loop, and the About box.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "about_dlg.h"
#include "app_settings.h"
#include "fake_engine.h"
#include "hyper_link.h"
#include "korvath_dlg.h"
#include "qt_test_app.h"
#include "temp_dir.h"
#include "text_progress_ctrl.h"

namespace {

// Generous: a run of a few fake steps takes milliseconds.
constexpr int kWatchdogMs = 20000;

class DialogTest : public ::testing::Test {
   protected:
    DialogTest() { controller.SetFirmwareImage(SomeImage()); }

    // Runs the dialog modally; a watchdog ends it if the test would hang.
    int Exec(CKorvathDlg &dialog)
    {
        bool watchdogFired = false;
        QTimer::singleShot(kWatchdogMs, &dialog, [&] {
            watchdogFired = true;
            dialog.done(-1);
        });
        const int result = dialog.exec();
        EXPECT_FALSE(watchdogFired) << "the dialog did not close by itself";
        return result;
    }

    QApplication &app = TestApp();
    TempDirectory directory;
    FakeEngine engine;
    int exitCode = 8;
    KorvathController controller{engine, exitCode};
    std::vector<QString> informed;
    std::vector<QString> asked;
};

TEST(DialogUnitsTest, ConvertLikeTheDialogManager)
{
    // Base units of the classic 8-point dialog font: 6 x 13 pixels.
    const DialogUnits units(6, 13);
    struct Case {
        int units;
        int x;
        int y;
    };
    for (const Case &c : {Case{0, 0, 0}, Case{1, 2, 2}, Case{2, 3, 3}, Case{7, 11, 11},
                          Case{288, 432, 468}, Case{119, 179, 193}, Case{-3, -5, -5}}) {
        EXPECT_EQ(units.X(c.units), c.x) << c.units;
        EXPECT_EQ(units.Y(c.units), c.y) << c.units;
    }
    // A larger font (or a higher DPI) scales everything with it.
    const DialogUnits large(12, 26);
    EXPECT_EQ(large.Rect(13, 58, 63, 14), QRect(39, 189, 189, 46));
}

TEST_F(DialogTest, BuiltFromTheTemplateInDialogUnits)
{
    CKorvathDlg dialog(controller);
    const DialogUnits &units = dialog.Controls().Units();
    EXPECT_EQ(units.BaseY(), QFontMetrics(dialog.font()).height());
    EXPECT_GT(units.BaseX(), 3);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zolvani Phone/LBT Dunmere"));
    EXPECT_EQ(dialog.size(), QSize(units.X(288), units.Y(119)));

    struct Case {
        int id;
        QString text;
        QRect rect;
    };
    const std::vector<Case> cases = {
        {IDC_UPGRADE, QStringLiteral("&Upgrade"), units.Rect(13, 58, 63, 14)},
        {IDC_ABOUT, QStringLiteral("&About..."), units.Rect(7, 98, 50, 14)},
        {IDOK, QStringLiteral("Exit"), units.Rect(231, 98, 50, 14)},
        {IDC_CHECK_CONNECTION, QStringLiteral("&Check connection"), units.Rect(199, 19, 65, 15)},
    };
    for (const Case &c : cases) {
        auto *button = dialog.Controls().Item<QPushButton>(c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->geometry(), c.rect) << c.id;
    }
    EXPECT_EQ(dialog.Progress()->geometry(), units.Rect(86, 58, 188, 14));
    auto *check = dialog.Controls().Item<QPushButton>(IDC_CHECK_CONNECTION);
    EXPECT_TRUE(check->isHidden());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(check->isDefault());

    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    // Item k is port k + 1 whatever is behind it; USB adapters no port
    // leads to come after COM32 (port_list_test.cpp).
    ASSERT_GE(ports->count(), 32);
    EXPECT_TRUE(ports->itemText(0).startsWith(QString::fromUtf8("COM1 \u2013 ")));
    EXPECT_TRUE(ports->itemText(31).startsWith(QString::fromUtf8("COM32 \u2013 ")));
    EXPECT_EQ(ports->x(), units.X(86));
    EXPECT_EQ(ports->width(), units.X(91));
}

TEST_F(DialogTest, StartsWithDefaultsAndAnEmptyLog)
{
    {
        std::ofstream old(directory.Path() / "log.txt");
        old << "old";
    }
    ASSERT_EQ(controller.SetComPort(5), 1);
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    EXPECT_EQ(dialog.Controls().Item<QComboBox>(IDC_COMPORT)->currentIndex(), 4);
    EXPECT_EQ(dialog.Controls().Item<QLabel>(IDC_VERSION)->text(),
              QStringLiteral("Device will be upgraded to latest firmware"));
    EXPECT_EQ(dialog.Progress()->WindowText(), " ");
    CTextProgressCtrl::Range range{};
    dialog.Progress()->GetRange(true, &range);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 1000);
    EXPECT_EQ(TempDirectory::ReadFile(directory.Path() / "log.txt"), "");
    EXPECT_TRUE(dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->isEnabled());
}

TEST_F(DialogTest, InputIsHandledBetweenIdleSteps)
{
    engine.runSteps = 6;
    CKorvathDlg dialog(controller);
    bool reentered = false;
    bool stepping = false;
    int stepsDuringQuestion = -1;
    engine.onStep = [&](int step) {
        reentered = reentered || stepping;
        stepping = true;
        if (step == 2) {
            // The operator presses Esc while step 2 runs.
            QApplication::postEvent(
                &dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
        if (step == engine.runSteps) {
            QMetaObject::invokeMethod(
                &dialog, [&dialog] { dialog.close(); }, Qt::QueuedConnection);
        }
        stepping = false;
    };
    dialog.SetMessageBoxes([&](const QString &text) { informed.push_back(text); },
                           [&](const QString &text) {
                               asked.push_back(text);
                               // While the question is open its own loop runs:
                               // the run must not advance.
                               const int before = engine.stepsDone;
                               QEventLoop nested;
                               QTimer::singleShot(100, &nested, &QEventLoop::quit);
                               nested.exec();
                               stepsDuringQuestion = engine.stepsDone - before;
                               return false;  // No: the run goes on
                           });
    QTimer::singleShot(0, &dialog,
                       [&] { dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click(); });
    Exec(dialog);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              QStringLiteral("An upgrade is in progress.\n\nAre you sure you want to abort?"));
    EXPECT_EQ(stepsDuringQuestion, 0);
    EXPECT_FALSE(reentered);
    EXPECT_EQ(engine.stepsDone, engine.runSteps);
    EXPECT_EQ(engine.stops, 0);
    EXPECT_EQ(dialog.Progress()->WindowText(), "Upgrade successful");
    EXPECT_EQ(dialog.Progress()->GetPos(), 1000);
    EXPECT_TRUE(informed.empty());
}

TEST_F(DialogTest, EscPressedDuringAStepIsAnsweredBeforeTheNextStep)
{
    engine.runSteps = 8;
    CKorvathDlg dialog(controller);
    int stepsWhenAsked = -1;
    engine.onStep = [&](int step) {
        if (step == 3) {
            QApplication::postEvent(
                &dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
    };
    dialog.SetMessageBoxes([&](const QString &text) { informed.push_back(text); },
                           [&](const QString &) {
                               stepsWhenAsked = engine.stepsDone;
                               return true;  // Yes: abandon the run
                           });
    QTimer::singleShot(0, &dialog,
                       [&] { dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click(); });
    Exec(dialog);
    EXPECT_EQ(stepsWhenAsked, 3);
    EXPECT_EQ(engine.stepsDone, 3);
    EXPECT_EQ(engine.stops, 1);
}

TEST_F(DialogTest, AutomaticModeEndsWithTheResultAsExitCode)
{
    struct Case {
        const char *name;
        int checkResult;
        int failAtStep;
        int exitCode;
        int stepsDone;
    };
    const Case cases[] = {
        {"success", 0, -1, 0, 4},
        {"failure mid-run", 0, 3, 7, 3},
        {"silent device", 4, -1, 3, 0},
        {"no IMEI", 7, -1, 9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine scripted;
        scripted.checkResult = c.checkResult;
        scripted.failAtStep = c.failAtStep;
        int code = 8;
        KorvathController automatic(scripted, code);
        automatic.SetFirmwareImage(SomeImage());
        automatic.SetAutoMode();
        CKorvathDlg dialog(automatic);
        std::vector<QString> boxes;
        dialog.SetMessageBoxes([&](const QString &text) { boxes.push_back(text); },
                               [&](const QString &text) {
                                   boxes.push_back(text);
                                   return false;
                               });
        Exec(dialog);
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(scripted.stepsDone, c.stepsDone);
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(DialogTest, AutomaticModeCloseNeverAsksAndSendsNoStep)
{
    engine.versionReadable = false;
    controller.SetAutoMode();
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes([&](const QString &text) { informed.push_back(text); },
                           [&](const QString &text) {
                               asked.push_back(text);
                               return false;
                           });
    Exec(dialog);
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stepsDone, 0);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(informed.empty());
}

TEST_F(DialogTest, EnterRunsTheHiddenCheckButtonOnceEnabled)
{
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes([&](const QString &text) { informed.push_back(text); },
                           [](const QString &) { return false; });
    dialog.InitDialog();
    dialog.show();
    dialog.Controls().Item<QComboBox>(IDC_COMPORT)->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_EQ(engine.checks, 0);  // still disabled from creation

    dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();  // check + run start
    while (controller.OnKickIdle() == 1) {
    }
    ASSERT_EQ(engine.checks, 1);
    dialog.Controls().Item<QComboBox>(IDC_COMPORT)->setFocus();
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_EQ(engine.checks, 2);
    EXPECT_EQ(engine.starts, 1);
    ASSERT_FALSE(informed.empty());
    EXPECT_EQ(informed.back(), QStringLiteral("Connection to device is OK"));
    dialog.hide();
}

TEST_F(DialogTest, AboutFromButtonAndContextMenu)
{
    CKorvathDlg dialog(controller);
    int abouts = 0;
    dialog.SetAboutRunner([&] { ++abouts; });
    dialog.InitDialog();
    ASSERT_NE(dialog.AboutAction(), nullptr);
    EXPECT_EQ(dialog.AboutAction()->text(), QStringLiteral("&About Dunmere..."));
    EXPECT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(dialog.actions().contains(dialog.AboutAction()));
    dialog.AboutAction()->trigger();
    dialog.Controls().Item<QPushButton>(IDC_ABOUT)->click();
    EXPECT_EQ(abouts, 2);

    // During a run the button is disabled with the other controls, but the
    // menu item, like a system menu item, still opens the box.
    dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
    ASSERT_EQ(controller.State(), DialogState::Running);
    EXPECT_FALSE(dialog.Controls().Item<QPushButton>(IDC_ABOUT)->isEnabled());
    EXPECT_TRUE(dialog.AboutAction()->isEnabled());
    dialog.AboutAction()->trigger();
    EXPECT_EQ(abouts, 3);
}

TEST_F(DialogTest, AboutBoxShowsVersionNoticeAndLink)
{
    CAboutDlg about;
    const DialogUnits &units = about.Controls().Units();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.size(), QSize(units.X(235), units.Y(66)));
    EXPECT_EQ(about.Controls().Item<QLabel>(IDC_ABOUT_VERSION)->text(),
              QStringLiteral("Zolvani Firmware Dunmere   v4.2"));
    ASSERT_NE(about.Link(), nullptr);
    EXPECT_EQ(about.Link()->LinkAddress(), QString::fromUtf8(kMakerWebAddress));
    // At its template place, and wide enough for its whole text.
    const QRect link = about.Link()->geometry();
    EXPECT_EQ(link.topLeft(), units.Rect(40, 39, 82, 10).topLeft());
    EXPECT_EQ(link.height(), units.Y(10));
    EXPECT_GE(link.width(), units.X(82));
    EXPECT_GE(link.width(), about.Link()->fontMetrics().horizontalAdvance(about.Link()->text()));
    EXPECT_LE(link.right(), about.width());
    bool noticeShown = false;
    for (QLabel *label : about.findChildren<QLabel *>()) {
        noticeShown = noticeShown || label->text() == QString::fromUtf8(kMakerNotice);
    }
    EXPECT_TRUE(noticeShown);
    auto *ok = about.Controls().Item<QPushButton>(IDOK);
    EXPECT_TRUE(ok->isDefault());
    about.show();
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
