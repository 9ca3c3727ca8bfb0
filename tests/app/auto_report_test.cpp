// Automatic mode's output outside "log.txt": the summary line for scripts,
// the progress line for a terminal, and the port problem on standard error,
// driven through the controller with a scripted engine and a fake clock.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "auto_run_report.h"
#include "fake_engine.h"
#include "fake_view.h"
#include "manual_engine_thread.h"
#include "support/scratch_dir.h"
#include "upgrade_dialog_controller.h"

namespace {

// The byte rate is programmed bytes over seconds (294912 / 32.0 = 9216) and the percentage is
// rounded down (16384 of 90112 is 18.18, shown as 18%). A zero time gives 0 bytes/s rather than a
// division, 0 of 0 bytes shows 0%, and 6.25 s prints as 6.2 s.
TEST(AutoRunReport, SummaryLine)
{
    // Programmed bytes are those of sectors whose write the device
    // confirmed, out of the run's bytes: a figure that cannot pass 100 %.
    const struct {
        UpgradeResult result;
        const char *text;
        std::uint32_t programmed;
        std::uint32_t total;
        double seconds;
        std::uint32_t baud;
        const char *line;
    } cases[] = {
        {UpgradeResult::Success, "Upgrade successful", 294912, 294912, 32.0, 115200,
         "result 0 (Upgrade successful): 294912 of 294912 bytes programmed (100%) in 32.0 s, "
         "9216 bytes/s at 115200 baud"},
        {UpgradeResult::ProgrammingFailed, "Programming failed", 16384, 90112, 4.0, 9600,
         "result 7 (Programming failed): 16384 of 90112 bytes programmed (18%) in 4.0 s, "
         "4096 bytes/s at 9600 baud"},
        {UpgradeResult::ProgrammingFailed, "Programming failed", 0, 90112, 2.0, 115200,
         "result 7 (Programming failed): 0 of 90112 bytes programmed (0%) in 2.0 s, 0 bytes/s "
         "at 115200 baud"},
        {UpgradeResult::NoAnswer, "Device is not connected or in upgrade mode", 0, 0, 6.25, 921600,
         "result 3 (Device is not connected or in upgrade mode): 0 of 0 bytes programmed (0%) in "
         "6.2 s, 0 bytes/s at 921600 baud"},
        {UpgradeResult::PortNotOpened, "x", 100, 400, 0.0, 115200,
         "result 1 (x): 100 of 400 bytes programmed (25%) in 0.0 s, 0 bytes/s at 115200 baud"},
    };
    // Each case is traced by its expected line, so a failure names the case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatRunSummary(c.result, c.text, c.programmed, c.total, c.seconds, c.baud),
                  c.line);
    }
}

// The time left is the bytes remaining divided by the rate so far. For 1000 of 61000 after 2 s,
// the rate is 500 B/s and 60000 bytes remain, so 120 s, shown as 2:00. With nothing programmed the
// time shows --:--. More bytes than the total (500 of 400) is clamped to 400 of 400 and 100%. The
// percentage is right-aligned in three columns.
TEST(AutoRunReport, ProgressLine)
{
    const struct {
        RunFigures figures;
        double elapsed;
        const char *line;
    } cases[] = {
        {{0, 294912, 0, 17, 0, {}}, 3.0, "  0% | sector 0 of 17 | 0 of 294912 bytes | --:-- left"},
        {{147456, 294912, 8, 17, 0, {}},
         10.0,
         " 50% | sector 8 of 17 | 147456 of 294912 bytes | 0:10 left"},
        {{1000, 61000, 1, 9, 0, {}}, 2.0, "  1% | sector 1 of 9 | 1000 of 61000 bytes | 2:00 left"},
        {{294912, 294912, 17, 17, 0, {}},
         31.0,
         "100% | sector 17 of 17 | 294912 of 294912 bytes | 0:00 left"},
        {{500, 400, 1, 1, 0, {}}, 1.0, "100% | sector 1 of 1 | 400 of 400 bytes | 0:00 left"},
        {{0, 0, 0, 0, 0, {}}, 0.0, "  0% | sector 0 of 0 | 0 of 0 bytes | --:-- left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatProgressLine(c.figures, c.elapsed), c.line);
    }
}

std::string Contents(std::FILE *file)
{
    // Flushing and then rewinding makes the read start at the first byte the report wrote, not at
    // the write position.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    // fread returns 0 at end of file or on error, which ends the loop.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, n);
    }
    return text;
}

// One automatic run through the controller; the clock advances a second per
// reading.
struct AutoRun {
    // The clock adds one second at each reading and returns the new value, so the first reading is
    // 1.0. The report is built from out and err in the initialiser list, which works because both
    // members are declared above report and are already open when it is constructed.
    explicit AutoRun(bool terminal) : report(out, err, terminal, [this] { return seconds += 1.0; })
    {
        controller.AttachView(&view);
        controller.AttachEngineThread(&engineThread);
        controller.SetFirmwareImage(SomeImage());
        controller.SetAutoMode();
        controller.AttachAutoReport(&report);
        // The port index is set after OnInitDialog. The port-problem test expects the engine to
        // receive index 4 as port 5.
        controller.OnInitDialog();
        view.portIndex = 4;
    }
    ~AutoRun()
    {
        std::fclose(out);
        std::fclose(err);
    }
    void Run()
    {
        // The kick starts the automatic run. RunAll then performs the queued engine work on this
        // thread, so the whole run completes before FinishAutoReport writes the summary.
        controller.OnKickIdle();
        engineThread.RunAll();
        controller.FinishAutoReport();
    }

    testsupport::ScratchWorkDir
        directory;  // the controller writes log.txt in the current directory
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    double seconds = 0;
    FakeEngine engine;
    FakeView view;
    ManualEngineThread engineThread;
    UpgradeResult exitCode = UpgradeResult::OtherFailure;
    // The controller is declared after engine and exitCode, so both exist when it is constructed.
    // The run's result is read back from exitCode.
    UpgradeDialogController controller{engine, exitCode};
    AutoRunReport report;
};

// Four sectors of 8192 bytes each, one clock second per reading, give 4.0 s and 8192 bytes/s.
// Progress lines begin with a carriage return and only the last one ends the line. When the output
// is not a terminal, standard error stays empty. With failAtStep 3, only two sectors are
// programmed, in 1.0 s.
TEST(AutoRunReport, ControllerReportsRunAndResult)
{
    const struct {
        const char *name;
        bool terminal;
        int failAtStep;
        std::string lineNote;
        std::string summary;
        std::string progress;  // standard error
    } cases[] = {
        {"success on a terminal", true, -1, "",
         "result 0 (Upgrade successful): 32768 of 32768 bytes programmed (100%) in 4.0 s, "
         "8192 bytes/s at 115200 baud\n",
         "\r 25% | sector 1 of 4 | 8192 of 32768 bytes | 0:03 left"
         "\r 50% | sector 2 of 4 | 16384 of 32768 bytes | 0:02 left"
         "\r 75% | sector 3 of 4 | 24576 of 32768 bytes | 0:01 left\n"},
        {"failure, not a terminal", false, 3, "",
         // The third sector's write failed: two sectors are programmed.
         "result 7 (Programming failed): 16384 of 32768 bytes programmed (50%) in 1.0 s, "
         "16384 bytes/s at 115200 baud\n",
         ""},
        // What went amiss on the line follows the figures.
        {"failure on a noisy line", false, 3, "40 frames sent, 9 ACK time-outs",
         "result 7 (Programming failed): 16384 of 32768 bytes programmed (50%) in 1.0 s, "
         "16384 bytes/s at 115200 baud; line: 40 frames sent, 9 ACK time-outs\n",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AutoRun run(c.terminal);
        run.engine.failAtStep = c.failAtStep;
        run.engine.lineNote = c.lineNote;
        run.Run();
        EXPECT_EQ(run.exitCode,
                  c.failAtStep < 0 ? UpgradeResult::Success : UpgradeResult::ProgrammingFailed);
        EXPECT_EQ(Contents(run.out), c.summary);
        EXPECT_EQ(Contents(run.err), c.progress);
        // Nothing of it reaches the log.
        EXPECT_EQ(testsupport::ReadFileText(run.directory.Path() / "log.txt"), "");
    }
}

// After 600 s with 10 of 20 bytes done, the remaining 10 bytes need 600 s (10:00). With 11 of 21
// done, they need 10 × 600 / 11 ≈ 545 s (9:05). That line is one character shorter, so a trailing
// blank covers the old last character. There is no standard output here, so only standard error is
// written.
TEST(AutoRunReport, ShorterProgressLineCoversTheLongerOne)
{
    std::FILE *err = std::tmpfile();
    double now = 0;
    AutoRunReport report(nullptr, err, true, [&now] { return now; });
    report.Begin(115200);
    now = 600;  // 10:00 left, then 9:05
    report.Progress({10, 20, 0, 1, 0, {}});
    report.Progress({11, 21, 0, 1, 0, {}});
    EXPECT_EQ(Contents(err),
              "\r 50% | sector 0 of 1 | 10 of 20 bytes | 10:00 left"
              "\r 52% | sector 0 of 1 | 11 of 21 bytes | 9:05 left ");
    std::fclose(err);
}

// The engine's own description of the port problem goes to standard error, prefixed "dunmere: ".
// The summary on standard output must start with result 1 and the port message; rfind at position
// 0 checks only that prefix.
TEST(AutoRunReport, PortProblemGoesToStandardError)
{
    AutoRun run(true);
    run.engine.checkResult = UpgResult::PortOpenFailed;
    run.engine.portProblem = "COM5 is /dev/ttyUSB0: held by process 42 (ModemManager); ...";
    run.Run();
    EXPECT_EQ(run.exitCode, UpgradeResult::PortNotOpened);
    EXPECT_EQ(run.engine.lastPort, 5);
    EXPECT_EQ(Contents(run.err),
              "dunmere: COM5 is /dev/ttyUSB0: held by process 42 (ModemManager); ...\n");
    EXPECT_EQ(Contents(run.out).rfind("result 1 (Could not open COM port. Check that no other "
                                      "application is using the port.): 0 of ",
                                      0),
              0u);
}

}  // namespace
