// The dialogs on Qt's offscreen platform with a fake engine: the template's
// layout in pixels, the idle steps of a run and the operator's input between
// them, automatic mode through the real event loop, and the About box.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "about_dlg.h"
#include "app_settings.h"
#include "dialog_builder.h"
#include "dialog_templates.h"
#include "dialog_units.h"
#include "elided_label.h"
#include "fake_engine.h"
#include "hyper_link.h"
#include "korvath_dlg.h"
#include "qt_test_app.h"
#include "state_folder.h"
#include "support/scratch_dir.h"
#include "text_progress_ctrl.h"

namespace {

// Generous: a run of a few fake steps takes milliseconds.
constexpr int kWatchdogMs = 20000;

// Handles events until the condition holds (or the watchdog time is up).
bool WaitFor(const std::function<bool()> &condition)
{
    // The deadline is fixed once, before the first check, so the whole wait is bounded by
    // kWatchdogMs however often the condition is tested.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // ADD_FAILURE records a non-fatal failure: the caller goes on, and its own later
            // expectations report what state was reached.
            ADD_FAILURE() << "condition not met in time";
            return false;
        }
        // Timers, posted key events and widget updates are handled only here while a test waits;
        // each pass spends at most 5 ms in the event queue, and the 1 ms sleep keeps the loop from
        // spinning when the queue is empty.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Each test gets a fresh scratch working directory, fake engine, exit code and controller, and the
// controller is given a firmware image before any dialog is built on it.
class DialogTest : public ::testing::Test {
   protected:
    DialogTest() { controller.SetFirmwareImage(SomeImage()); }

    // Runs the dialog modally; a watchdog ends it if the test would hang.
    int Exec(CKorvathDlg &dialog)
    {
        // The flag is set only by the watchdog lambda, so a false value after exec means the
        // dialog ended through its own code path.
        bool watchdogFired = false;
        QTimer::singleShot(kWatchdogMs, &dialog, [&] {
            watchdogFired = true;
            // done(-1) makes exec return -1, so a run that never finishes fails the expectation
            // below instead of blocking the whole suite.
            dialog.done(-1);
        });
        const int result = dialog.exec();
        EXPECT_FALSE(watchdogFired) << "the dialog did not close by itself";
        return result;
    }

    // Declared first so the application object exists before the controller and any widget:
    // members are initialised in declaration order.
    QApplication &app = TestApp();
    testsupport::ScratchWorkDir directory;
    FakeEngine engine;
    UpgradeResult exitCode = UpgradeResult::OtherFailure;
    // Built from engine and exitCode, which are declared above it and therefore already
    // initialised.
    UpgradeDialogController controller{engine, exitCode};
    // The message-box lambdas that tests pass to SetMessageBoxes append to these two lists:
    // informed for plain boxes, asked for questions.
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
    // The table fits x = units·6/4 and y = units·13/8 rounded to the nearest integer with halves
    // away from zero: 7 gives 10.5 → 11 and 11.375 → 11, and −3 gives −4.5 → −5 and −4.875 → −5.
    for (const Case &c : {Case{0, 0, 0}, Case{1, 2, 2}, Case{2, 3, 3}, Case{7, 11, 11},
                          Case{288, 432, 468}, Case{119, 179, 193}, Case{-3, -5, -5}}) {
        EXPECT_EQ(units.X(c.units), c.x) << c.units;
        EXPECT_EQ(units.Y(c.units), c.y) << c.units;
    }
    // A larger font (or a higher DPI) scales everything with it.
    const DialogUnits large(12, 26);
    // With base 12 × 26: 13·12/4 = 39, 58·26/8 = 188.5 → 189, 63·12/4 = 189, 14·26/8 = 45.5 → 46.
    EXPECT_EQ(large.Rect(13, 58, 63, 14), QRect(39, 189, 189, 46));
}

TEST_F(DialogTest, FitsASmallScreenAtAHighScale)
{
    // 800x600 at scale 2 leaves 400x300 logical pixels; the template's
    // 8 point font would make the dialog wider than that.
    struct Case {
        QSize available;
        bool smaller;
    };
    const QFont templateFont = DialogFont(MainDialogTemplate());
    // A large screen and an empty size, meaning no limit is known, both keep the template font;
    // only the two small sizes need a smaller one.
    for (const Case &c : {Case{QSize(1920, 1080), false}, Case{QSize(), false},
                          Case{QSize(400, 300), true}, Case{QSize(320, 240), true}}) {
        SCOPED_TRACE(c.available.width());
        const QFont font = FittingDialogFont(MainDialogTemplate(), c.available);
        // Only the direction of the change is checked, not by how much the font shrinks.
        EXPECT_EQ(font.pointSizeF() < templateFont.pointSizeF(), c.smaller);
        const DialogUnits units = DialogUnits::FromFont(font);
        // QSize() is invalid and therefore empty, so the fit check is skipped for it.
        if (!c.available.isEmpty()) {
            // Strictly less: the template's 288 × 130 units must fit inside the available size,
            // not merely reach it.
            EXPECT_LT(units.X(MainDialogTemplate().width), c.available.width());
            EXPECT_LT(units.Y(MainDialogTemplate().height), c.available.height());
        }
    }
}

TEST_F(DialogTest, BuiltFromTheTemplateInDialogUnits)
{
    CKorvathDlg dialog(controller);
    const DialogUnits &units = dialog.Controls().Units();
    // BaseY is the line height of the dialog's own font, so every rect below follows the font the
    // dialog actually uses.
    EXPECT_EQ(units.BaseY(), QFontMetrics(dialog.font()).height());
    EXPECT_GT(units.BaseX(), 3);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zolvani Phone/LBT Dunmere"));
    // The dialog is 288 × 130 template units, converted with the same units as its controls.
    EXPECT_EQ(dialog.size(), QSize(units.X(288), units.Y(130)));

    struct Case {
        int id;
        QString text;
        QRect rect;
    };
    const std::vector<Case> cases = {
        {IDC_UPGRADE, QStringLiteral("&Upgrade"), units.Rect(13, 58, 63, 14)},
        {IDC_ABOUT, QStringLiteral("&About..."), units.Rect(7, 109, 50, 14)},
        {IDOK, QStringLiteral("E&xit"), units.Rect(231, 109, 50, 14)},
        {IDC_CHECK_CONNECTION, QStringLiteral("&Check connection"), units.Rect(199, 19, 65, 15)},
    };
    // Each button is looked up by its template ID; the & in its text marks the Alt letter.
    for (const Case &c : cases) {
        auto *button = dialog.Controls().Item<QPushButton>(c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->geometry(), c.rect) << c.id;
    }
    EXPECT_EQ(dialog.Progress()->geometry(), units.Rect(86, 58, 188, 14));
    // The version and, under it, the line in use and the device.
    EXPECT_EQ(dialog.Controls().Item(IDC_VERSION)->geometry(), units.Rect(15, 79, 258, 11));
    EXPECT_EQ(dialog.Controls().Item(IDC_DEVICE)->geometry(), units.Rect(15, 90, 258, 11));
    auto *check = dialog.Controls().Item<QPushButton>(IDC_CHECK_CONNECTION);
    // The check button starts hidden and disabled, which is why later tests enable it themselves
    // before clicking it.
    EXPECT_TRUE(check->isHidden());
    EXPECT_FALSE(check->isEnabled());
    // Return means the visible Upgrade, never the hidden check.
    EXPECT_FALSE(check->isDefault());
    EXPECT_TRUE(dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->isDefault());

    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    // Item k is port k + 1 whatever is behind it; USB adapters no port
    // leads to come after COM32 (port_list_test.cpp).
    ASSERT_GE(ports->count(), 32);
    EXPECT_TRUE(ports->itemText(0).startsWith(QString::fromUtf8("COM1 \u2013 ")));
    EXPECT_TRUE(ports->itemText(31).startsWith(QString::fromUtf8("COM32 \u2013 ")));
    // Only x and width are compared: the template's height for the list covers the dropped list as
    // well, as the last test shows.
    EXPECT_EQ(ports->x(), units.X(86));
    EXPECT_EQ(ports->width(), units.X(91));

    // Alt+C reaches the list through its label; Shift+F10 opens the menu.
    int buddies = 0;
    // Exactly one label may carry this text, and its buddy must be the list, so Alt+C moves the
    // focus there.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("&COM Port")) {
            EXPECT_EQ(label->buddy(), ports);
            // Its text on the line of the list's text.
            EXPECT_EQ(label->geometry().center().y(), ports->geometry().center().y());
            EXPECT_TRUE(label->alignment() & Qt::AlignVCenter);
            ++buddies;
        }
    }
    EXPECT_EQ(buddies, 1);
    int menuKeys = 0;
    // Exactly one Shift+F10 shortcut: with two, Qt treats the key as ambiguous and activates
    // neither.
    for (QShortcut *shortcut : dialog.findChildren<QShortcut *>()) {
        menuKeys += shortcut->key() == QKeySequence(Qt::SHIFT | Qt::Key_F10) ? 1 : 0;
    }
    EXPECT_EQ(menuKeys, 1);
}

TEST_F(DialogTest, StartsWithDefaultsAndAnEmptyLog)
{
    {
        // The scope closes the stream, so the stale text is on disk before the dialog starts.
        std::ofstream old(directory.Path() / "log.txt");
        old << "old";
    }
    ASSERT_EQ(controller.SetComPort(5), 1);
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    // Port 5 is item 4, since item k stands for port k + 1.
    EXPECT_EQ(dialog.Controls().Item<QComboBox>(IDC_COMPORT)->currentIndex(), 4);
    EXPECT_EQ(dialog.Controls().Item<QLabel>(IDC_VERSION)->text(),
              QStringLiteral("Device will be upgraded to latest firmware"));
    // The bar starts with a single space as its text; a successful run reaches 1000, the top of
    // this range.
    EXPECT_EQ(dialog.Progress()->WindowText(), " ");
    CTextProgressCtrl::Range range{};
    dialog.Progress()->GetRange(true, &range);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 1000);
    EXPECT_EQ(testsupport::ReadFileText(directory.Path() / "log.txt"), "");
    EXPECT_TRUE(dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->isEnabled());
}

TEST_F(DialogTest, RunGoesOnWhileTheQuestionIsOpenAndNoKeepsIt)
{
    // Steps run on the engine's thread; the counter is the test's window
    // onto them.
    engine.runSteps = 200;
    std::atomic<int> steps{0};
    engine.onStep = [&](int) {
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    CKorvathDlg dialog(controller);
    int stepsDuringQuestion = -1;
    dialog.SetMessageBoxes(
        [&](QMessageBox::Icon, const QString &text) { informed.push_back(text); },
        [&](const QString &text) {
            asked.push_back(text);
            // The nested loop stands for a real modal box staying open for 100 ms; the count of
            // steps before and after it shows the engine was not paused while the question was
            // open.
            const int before = steps;
            QEventLoop nested;
            QTimer::singleShot(100, &nested, &QEventLoop::quit);
            nested.exec();
            stepsDuringQuestion = steps - before;
            return false;  // No: the run goes on
        });
    // A zero-delay timer runs the script only once exec has started the dialog's event loop.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
        // Waiting for two steps makes the Escape arrive during the run rather than during the
        // check.
        WaitFor([&] { return steps >= 2; });
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent is synchronous: the asking lambda, with its nested loop, runs inside this
        // call.
        QApplication::sendEvent(&dialog, &escape);  // asks; the answer is No
        WaitFor([&] { return controller.State() == DialogState::Idle; });
        dialog.close();
    });
    Exec(dialog);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(
        asked[0].startsWith(QStringLiteral("An upgrade is in progress.\n\nAre you sure you want to "
                                           "abort?\n\nThe device has no valid firmware")))
        << asked[0].toStdString();
    EXPECT_GT(stepsDuringQuestion, 0);
    // All steps done and no stop: answering No leaves the run to finish on its own.
    EXPECT_EQ(engine.stepsDone, engine.runSteps);
    EXPECT_EQ(engine.stops, 0);
    EXPECT_EQ(dialog.Progress()->WindowText(), "Upgrade successful");
    EXPECT_EQ(dialog.Progress()->GetPos(), 1000);
    EXPECT_TRUE(informed.empty());
}

TEST_F(DialogTest, YesEndsTheRunAfterTheCurrentStep)
{
    // 1000 steps at 2 ms each last about two seconds, so the Yes arrives long before the end.
    engine.runSteps = 1000;
    std::atomic<int> steps{0};
    engine.onStep = [&](int) {
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes(
        [&](QMessageBox::Icon, const QString &text) { informed.push_back(text); },
        [&](const QString &) { return true; });
    QTimer::singleShot(0, &dialog, [&] {
        dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
        WaitFor([&] { return steps >= 3; });
        // Posted rather than sent, so the Escape is handled by exec's loop after this slot has
        // returned; the dialog must then close by itself, or Exec's watchdog check fails.
        QApplication::postEvent(&dialog,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    Exec(dialog);
    // Once exec has returned the engine has stopped: no step after the stop.
    EXPECT_EQ(engine.stops, 1);
    EXPECT_FALSE(engine.running);
    EXPECT_LT(engine.stepsDone, engine.runSteps);
    // stepsDone equal to the test's own count means the engine and onStep agree on every step that
    // ran.
    EXPECT_EQ(engine.stepsDone, steps.load());
    EXPECT_NE(testsupport::ReadFileText(directory.Path() / "log.txt").find("Upgrade aborted"),
              std::string::npos);
}

TEST_F(DialogTest, AutomaticModeEndsWithTheResultAsExitCode)
{
    struct Case {
        const char *name;
        UpgResult checkResult;
        int failAtStep;
        UpgradeResult exitCode;
        int stepsDone;
    };
    // A failAtStep of −1 means no failing step; the two rows with a failing check expect 0 steps,
    // as the run never starts.
    const Case cases[] = {
        {"success", UpgResult::Ok, -1, UpgradeResult::Success, 4},
        {"failure mid-run", UpgResult::Ok, 3, UpgradeResult::ProgrammingFailed, 3},
        {"silent device", UpgResult::NoAnswer, -1, UpgradeResult::NoAnswer, 0},
        {"no IMEI", UpgResult::NoImei, -1, UpgradeResult::NoValidImei, 0},
    };
    // Each case builds its own engine, exit code and controller, since SetAutoMode is set on a
    // controller and the engine keeps its counters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine scripted;
        scripted.checkResult = c.checkResult;
        scripted.failAtStep = c.failAtStep;
        UpgradeResult code = UpgradeResult::OtherFailure;
        UpgradeDialogController automatic(scripted, code);
        automatic.SetFirmwareImage(SomeImage());
        automatic.SetAutoMode();
        CKorvathDlg dialog(automatic);
        std::vector<QString> boxes;
        dialog.SetMessageBoxes(
            [&](QMessageBox::Icon, const QString &text) { boxes.push_back(text); },
            [&](const QString &text) {
                boxes.push_back(text);
                return false;
            });
        Exec(dialog);
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(scripted.stepsDone, c.stepsDone);
        // Automatic mode shows no box at all, neither an error nor a question.
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(DialogTest, AutomaticModeCloseNeverAsksAndSendsNoStep)
{
    // An unreadable version ends the run before its first step with InvalidFirmware; the asker
    // would answer No, yet it must never be called.
    engine.versionReadable = false;
    controller.SetAutoMode();
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes(
        [&](QMessageBox::Icon, const QString &text) { informed.push_back(text); },
        [&](const QString &text) {
            asked.push_back(text);
            return false;
        });
    Exec(dialog);
    EXPECT_EQ(exitCode, UpgradeResult::InvalidFirmware);
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stepsDone, 0);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(informed.empty());
}

// Keys sent where the operator's keyboard sends them: to the window's focus
// widget (the offscreen platform activates no window, so Qt's own focus
// widget stays empty).
void PressKey(QWidget &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString &text = {})
{
    // Falls back to the window itself when nothing in it has the focus.
    QWidget *target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

TEST_F(DialogTest, KeysDuringACheckOrRunNeverEndIt)
{
    engine.runSteps = 20;
    std::atomic<bool> release{false};
    // The check waits until the test lets it go: keys arrive during it.
    engine.onCheck = [&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // 20 steps of 20 ms give the run about 400 ms, time for the second round of keys.
    engine.onStep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes(
        [&](QMessageBox::Icon, const QString &text) { informed.push_back(text); },
        [&](const QString &text) {
            asked.push_back(text);
            // Any question would count in asked, so the expectation below proves none was asked.
            return true;  // a Yes would end it: none may be asked
        });
    dialog.InitDialog();
    dialog.show();
    dialog.activateWindow();
    auto *upgrade = dialog.Controls().Item<QPushButton>(IDC_UPGRADE);
    auto *exit = dialog.Controls().Item<QPushButton>(IDOK);
    upgrade->setFocus();
    // Return goes to Upgrade, the default button, so this one press starts the check
    // synchronously.
    PressKey(dialog, Qt::Key_Return);  // the default button: Upgrade
    EXPECT_EQ(controller.State(), DialogState::Checking);
    EXPECT_FALSE(upgrade->isEnabled());
    // The focus moves to the progress bar, so Return, Space and keypad Enter land on a widget that
    // has no action for them, never on Exit.
    EXPECT_EQ(dialog.focusWidget(), dialog.Progress());
    for (int i = 0; i < 5; ++i) {
        PressKey(dialog, Qt::Key_Return);
        PressKey(dialog, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        PressKey(dialog, Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_EQ(dialog.focusWidget(), dialog.Progress());
    EXPECT_NE(dialog.focusWidget(), exit);
    release = true;
    WaitFor([&] { return controller.State() == DialogState::Running; });
    for (int i = 0; i < 5; ++i) {
        PressKey(dialog, Qt::Key_Return);
        PressKey(dialog, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    }
    WaitFor([&] { return controller.State() == DialogState::Idle; });
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Progress()->WindowText(), "Upgrade successful");
    // Back at rest the focus stays on the bar and Upgrade is no longer the
    // default: a stray key never flashes the device again.
    EXPECT_EQ(dialog.focusWidget(), dialog.Progress());
    // Upgrade loses its default status after a run, so Return at rest triggers nothing.
    EXPECT_FALSE(upgrade->isDefault());
    for (int i = 0; i < 3; ++i) {
        PressKey(dialog, Qt::Key_Return);
        PressKey(dialog, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        PressKey(dialog, Qt::Key_Enter, Qt::KeypadModifier);
    }
    // Still Idle after eight more keys: no second check or run was started.
    EXPECT_EQ(controller.State(), DialogState::Idle);
    dialog.FinishEngine();
    // One check, one start and no stop: none of the stray keys started a second run or aborted
    // this one.
    EXPECT_EQ(engine.checks, 1);
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 0);
    dialog.hide();
}

TEST_F(DialogTest, AltWithALetterNeverChangesThePort)
{
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    dialog.show();
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    ports->setFocus();
    ASSERT_EQ(ports->currentIndex(), 0);
    // Both the COM Port label and the Check connection button use C as their letter; two presses
    // must neither move the selection nor start a check.
    PressKey(dialog, Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
    PressKey(dialog, Qt::Key_C, Qt::AltModifier, QStringLiteral("c"));
    EXPECT_EQ(ports->currentIndex(), 0);
    EXPECT_EQ(engine.checks, 0);
    // Typing without Alt still picks a port, as in any drop-down list.
    PressKey(dialog, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    // Every item starts with "COM", so a plain c moves the keyboard search from COM1 to the next
    // match, COM2.
    EXPECT_EQ(ports->currentIndex(), 1);
    dialog.hide();
}

TEST_F(DialogTest, BoxesCarryTheirIconsAndTheQuestionDefaultsToNo)
{
    // The first icon comes from the failed check behind Upgrade, the second from a good check
    // through Check connection, so the order in the vector is fixed.
    engine.checkResult = UpgResult::NoAnswer;  // a silent device: an error box
    CKorvathDlg dialog(controller);
    std::vector<QMessageBox::Icon> icons;
    dialog.SetMessageBoxes([&](QMessageBox::Icon icon, const QString &) { icons.push_back(icon); },
                           [](const QString &) { return false; });
    dialog.InitDialog();
    dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
    WaitFor([&] { return !icons.empty(); });
    engine.checkResult = UpgResult::Ok;
    // The button starts disabled, and a disabled button ignores click().
    dialog.Controls().Item<QPushButton>(IDC_CHECK_CONNECTION)->setEnabled(true);
    dialog.Controls().Item<QPushButton>(IDC_CHECK_CONNECTION)->click();
    WaitFor([&] { return icons.size() == 2; });
    EXPECT_EQ(icons,
              (std::vector<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Information}));
}

TEST_F(DialogTest, TheQuestionBoxDefaultsToNo)
{
    std::atomic<bool> release{false};
    // The held check keeps the state at Checking, so the Escape below asks the question during the
    // check.
    engine.onCheck = [&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // No SetMessageBoxes call, so a real QMessageBox appears.
    CKorvathDlg dialog(controller);  // the real boxes
    dialog.InitDialog();
    dialog.show();
    dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
    bool boxSeen = false;
    // The timer fires inside the question box's own modal loop, which runs within the PressKey
    // call below; Return there picks the default button.
    QTimer::singleShot(50, &dialog, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // ASSERT only leaves the lambda; a missing box then shows up as boxSeen staying false.
        ASSERT_NE(box, nullptr);
        boxSeen = true;
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
        PressKey(*box, Qt::Key_Return);
    });
    // PressKey returns only after the box has been answered, so boxSeen is already set when it is
    // checked.
    PressKey(dialog, Qt::Key_Escape);  // asks during the check; Return answers No
    EXPECT_TRUE(boxSeen);
    // Answering No keeps the dialog open and lets the check and run go on once released.
    EXPECT_TRUE(dialog.isVisible());
    release = true;
    WaitFor([&] { return controller.State() == DialogState::Idle; });
    EXPECT_EQ(dialog.Progress()->WindowText(), "Upgrade successful");
    dialog.hide();
}

// The lines under the bar with the longest version the engine gives and a
// device found: the port, baud rate, transport, IMEI and hardware ID show
// whole, and a line too long for its width ends in an ellipsis with the
// whole text as its tooltip.
TEST_F(DialogTest, LinesUnderTheBarShowTheDeviceAndCutOnlyWithAnEllipsis)
{
    engine.version = "LBT-" + std::string(40, 'W');  // wide letters, cut to 35 characters
    engine.identity = {"356938035643809", 4003};
    ASSERT_EQ(controller.SetComPort(3), 1);
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes([](QMessageBox::Icon, const QString &) {},
                           [](const QString &) { return false; });
    dialog.InitDialog();
    // Clicking Check connection runs a check that fills in the device lines; the button is enabled
    // by hand because it starts disabled.
    dialog.Controls().Item<QPushButton>(IDC_CHECK_CONNECTION)->setEnabled(true);
    dialog.Controls().Item<QPushButton>(IDC_CHECK_CONNECTION)->click();
    WaitFor([&] { return controller.State() == DialogState::Idle; });

    QString shownTogether;
    bool cut = false;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        // Only ElidedLabel lines are checked; other labels are skipped.
        const auto *line = dynamic_cast<const ElidedLabel *>(label);
        if (line == nullptr) continue;
        const QString shown = line->ShownText();
        SCOPED_TRACE(line->text().toStdString());
        // A line counts as cut when its shown text differs from its full text; it must then end in
        // U+2026 and carry the full text as its tooltip.
        if (shown != line->text()) {
            cut = true;
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_EQ(line->toolTip(), line->text());
        }
        // The shown lines are joined so each part can be found whichever line holds it.
        shownTogether += shown + "\n";
    }
    EXPECT_TRUE(cut) << "the version was expected not to fit";
    for (const char *part :
         {"COM3, 115200 baud, direct", "IMEI 356938035643809", "hardware ID 4003"}) {
        EXPECT_TRUE(shownTogether.contains(QString::fromUtf8(part)))
            << part << " not on screen in:\n"
            << shownTogether.toStdString();
    }
}

TEST_F(DialogTest, FailedRunIsDrawnInTheErrorColour)
{
    // The engine fails at its second step, so the run ends in the failure text checked below.
    engine.failAtStep = 2;
    CKorvathDlg dialog(controller);
    dialog.SetMessageBoxes([](QMessageBox::Icon, const QString &) {},
                           [](const QString &) { return false; });
    dialog.InitDialog();
    // A fixed 200 × 20 size puts the sampled pixel (2, 10) inside the bar, near its left edge and
    // on its middle row.
    dialog.Progress()->resize(200, 20);
    const QColor normal = dialog.Progress()->grab().toImage().pixelColor(2, 10);
    dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
    WaitFor([&] { return controller.State() == DialogState::Idle; });
    ASSERT_EQ(dialog.Progress()->WindowText(), "*** Upgrade FAILED ***");
    const QColor failed = dialog.Progress()->grab().toImage().pixelColor(2, 10);
    // The failed colour is neither the palette's highlight nor the idle colour, and is mainly red:
    // red above 150, green below 80.
    EXPECT_NE(failed, dialog.palette().color(QPalette::Highlight));
    EXPECT_GT(failed.red(), 150);
    EXPECT_LT(failed.green(), 80);
    EXPECT_NE(failed, normal);
}

TEST_F(DialogTest, AboutFromButtonAndContextMenu)
{
    CKorvathDlg dialog(controller);
    int abouts = 0;
    // The runner replaces the About box with a counter, so the button and the menu action can be
    // counted without a modal box.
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
    // menu item, like a system menu item, still opens the box, and the run
    // goes on while it is open.
    engine.runSteps = 100;
    std::atomic<int> steps{0};
    engine.onStep = [&](int) {
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    int stepsDuringAbout = -1;
    // This runner returns only when the run has ended, so trigger() below stays inside it for the
    // rest of the run.
    dialog.SetAboutRunner([&] {
        ++abouts;
        const int before = steps;
        WaitFor([&] { return controller.State() == DialogState::Idle; });
        stepsDuringAbout = steps - before;
    });
    dialog.Controls().Item<QPushButton>(IDC_UPGRADE)->click();
    WaitFor([&] { return controller.State() == DialogState::Running; });
    EXPECT_FALSE(dialog.Controls().Item<QPushButton>(IDC_ABOUT)->isEnabled());
    // The button is disabled during the run, but the action stays enabled.
    EXPECT_TRUE(dialog.AboutAction()->isEnabled());
    dialog.AboutAction()->trigger();
    EXPECT_EQ(abouts, 3);
    // Steps counted while the runner waited show the run went on during the About box.
    EXPECT_GT(stepsDuringAbout, 0);
    EXPECT_EQ(dialog.Progress()->WindowText(), "Upgrade successful");
}

// The context menu says where log.txt and the run history are, and offers to
// open them (not triggered here: that would start the desktop's viewer).
TEST_F(DialogTest, ContextMenuNamesLogAndHistoryWithTheirPaths)
{
    CKorvathDlg dialog(controller);
    QStringList texts;
    for (const QAction *action : dialog.actions()) {
        texts << action->text();
    }
    // The log lies in the scratch working directory, the history in the state folder; both full
    // paths must appear in the action texts.
    const QString log = QString::fromStdString((directory.Path() / "log.txt").string());
    const QString history = QString::fromStdString((StateFolder() / "history.log").string());
    // Texts are compared whole, & included, since the & marks each action's Alt letter.
    EXPECT_TRUE(texts.contains("Open &log.txt (" + log + ")")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Open run &history (" + history + ")"))
        << texts.join('|').toStdString();
}

TEST_F(DialogTest, AboutBoxShowsVersionNoticeAndLink)
{
    CAboutDlg about;
    const DialogUnits &units = about.Controls().Units();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    // The box is 235 × 66 template units, converted with its own units.
    EXPECT_EQ(about.size(), QSize(units.X(235), units.Y(66)));
    EXPECT_EQ(about.Controls().Item<QLabel>(IDC_ABOUT_VERSION)->text(),
              QStringLiteral("Zolvani Firmware Dunmere   v4.2"));
    ASSERT_NE(about.Link(), nullptr);
    EXPECT_EQ(about.Link()->LinkAddress(), QString::fromUtf8(kMakerWebAddress));
    // At its template place, and wide enough for its whole text.
    const QRect link = about.Link()->geometry();
    // Only the link's top-left and height follow the template; its width may grow beyond 82 units
    // to fit the whole text but must stay inside the box.
    EXPECT_EQ(link.topLeft(), units.Rect(40, 39, 82, 10).topLeft());
    EXPECT_EQ(link.height(), units.Y(10));
    EXPECT_GE(link.width(), units.X(82));
    EXPECT_GE(link.width(), about.Link()->fontMetrics().horizontalAdvance(about.Link()->text()));
    EXPECT_LE(link.right(), about.width());
    bool noticeShown = false;
    // The notice may be in any label; it is found by exact text.
    for (QLabel *label : about.findChildren<QLabel *>()) {
        noticeShown = noticeShown || label->text() == QString::fromUtf8(kMakerNotice);
    }
    EXPECT_TRUE(noticeShown);
    auto *ok = about.Controls().Item<QPushButton>(IDOK);
    EXPECT_TRUE(ok->isDefault());
    about.show();
    // OK is the default button, and clicking it hides the box.
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

}  // namespace

namespace {

TEST_F(DialogTest, DroppedPortListKeepsTheTemplateHeight)
{
    CKorvathDlg dialog(controller);
    dialog.InitDialog();
    dialog.show();
    auto *ports = dialog.Controls().Item<QComboBox>(IDC_COMPORT);
    // The popup is shown and then laid out during processEvents, so its height is measured only
    // after that.
    ports->showPopup();
    QApplication::processEvents();
    // The dropped list lives in its own top-level window, and that window's height is what the
    // template limits.
    QWidget *popup = ports->view()->window();
    ASSERT_TRUE(popup->isVisible());
    // The template gives the closed box and its list 177 units together.
    const int listHeight = dialog.Controls().Units().Y(177) - ports->height();
    EXPECT_LE(popup->height(), listHeight + ports->height() / 2);
    EXPECT_GE(popup->height(), listHeight / 2);
    ports->hidePopup();
    dialog.hide();
}

}  // namespace
