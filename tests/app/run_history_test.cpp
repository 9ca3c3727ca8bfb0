// The run history: attempts with their headers, timestamped engine lines and
// results, kept across restarts and rotated by size; Dunmere's own folder and
// option -w. Every test works under a scratch XDG_STATE_HOME and HOME.

#include "run_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "fake_view.h"
#include "korvath_app.h"
#include "log_file.h"
#include "manual_engine_thread.h"
#include "state_folder.h"
#include "support/scratch_dir.h"
#include "upgrade_dialog_controller.h"

namespace fs = std::filesystem;
using testsupport::ReadFileText;

namespace {

// Sets (or, with nullopt, unsets) an environment variable while it lives.
class EnvSetting {
   public:
    // The old value is read before Apply changes it, so the destructor can put it back; a variable
    // that was unset is unset again rather than set to an empty string.
    EnvSetting(const char *name, std::optional<std::string> value) : name_(name)
    {
        if (const char *old = std::getenv(name)) {
            old_ = old;
        }
        Apply(value);
    }
    ~EnvSetting() { Apply(old_); }

   private:
    void Apply(const std::optional<std::string> &value)
    {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Kept as a pointer, not copied, so the name must outlive the object; every caller here passes
    // a string literal.
    const char *name_;
    std::optional<std::string> old_;
};

// Matches a timestamp of year-month-day and hours:minutes:seconds with three digits of
// milliseconds; the regexes below put it before each header, result and engine line.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";

// Version, image, port description, baud rate and transport, in the order the expected header text
// prints them.
RunHeader SomeHeader()
{
    return {"4.2", "LBT-5.1.7", "COM3 – FT232R USB UART (A12345)", 115200, "DPL"};
}

TEST(RunHistory, AnAttemptIsAHeaderTimestampedLinesAndTheResult)
{
    testsupport::ScratchDir dir;
    RunHistory history(dir.Path() / "state" / "dunmere");
    history.BeginAttempt(SomeHeader());
    // The leading line end gives an empty line, which the expected text shows is not written; the
    // second call has no line end, yet its text still gets its own timestamped line.
    history.AddLines("\r\nStarted Programming\r\n");
    history.AddLines("Got ID 0x1234");
    history.EndAttempt("Upgrade successful (status 0)");
    EXPECT_TRUE(history.WritesKept());

    const std::string text = ReadFileText(history.File());
    // regex_match must cover the whole file, so the file starts with a newline before the first
    // "===" and holds nothing beyond this one attempt.
    const std::regex whole("\n=== " + kStamp +
                           " attempt: Dunmere 4\\.2, image LBT-5\\.1\\.7\n"
                           "port COM3 – FT232R USB UART \\(A12345\\), 115200 baud, DPL\n" +
                           kStamp + "  Started Programming\r?\n" + kStamp +
                           "  Got ID 0x1234\n=== " + kStamp +
                           " result: Upgrade successful \\(status 0\\)\n");
    EXPECT_TRUE(std::regex_match(text, whole)) << text;
    // The folder is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(history.File().parent_path().c_str(), &st), 0);
    // Only the permission bits are compared: read, write and search for the owner, nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RunHistory, SurvivesRestartsAndRotatesBySize)
{
    testsupport::ScratchDir dir;
    constexpr std::uintmax_t kLimit = 2000;
    for (int start = 0; start < 30; ++start) {
        // A new object on each pass stands for a program start, so text from earlier passes must
        // be found in the files, not in memory; thirty attempts against a 2000-byte limit force
        // several rotations, and only one older file is kept.
        RunHistory history(dir.Path(), kLimit);  // one per program start
        history.BeginAttempt(SomeHeader());
        history.AddLines("line of attempt " + std::to_string(start) + "\r\n");
        history.EndAttempt("Programming failed (status 7)");
    }
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"history.log", "history.log.1"}));
    const std::string newest = ReadFileText(dir.Path() / "history.log");
    const std::string older = ReadFileText(dir.Path() / "history.log.1");
    EXPECT_LE(newest.size(), kLimit);
    EXPECT_LE(older.size(), kLimit);
    // Older being over half the limit shows a file is rotated only when it nears the limit, not
    // emptied early.
    EXPECT_GT(older.size(), kLimit / 2);
    EXPECT_NE(newest.find("line of attempt 29"), std::string::npos);
    EXPECT_EQ(older.find("line of attempt 29"), std::string::npos);
    EXPECT_EQ((newest + older).find("line of attempt 0\r"), std::string::npos);
}

TEST(RunHistory, AFolderThatCannotBeWrittenLosesTheTextQuietly)
{
    testsupport::ScratchDir dir;
    std::ofstream(dir.Path() / "plain-file") << "x";
    fs::create_directories(dir.Path() / "taken" / "history.log");
    // Two ways the file cannot be opened: a folder that cannot be created because its parent is a
    // plain file, and a history.log that already exists as a folder.
    const std::vector<fs::path> folders = {
        dir.Path() / "plain-file" / "dunmere",  // its parent is a file
        dir.Path() / "taken",                   // history.log is a folder
    };
    for (const fs::path &folder : folders) {
        SCOPED_TRACE(folder);
        RunHistory history(folder);
        history.BeginAttempt(SomeHeader());
        history.AddLines("lost\r\n");
        history.EndAttempt("Upgrade successful (status 0)");
        // Every call still returns normally; WritesKept is the only sign that the text was lost.
        EXPECT_FALSE(history.WritesKept());
    }
}

TEST(RunHistory, TheLogSinkFeedsIt)
{
    testsupport::ScratchWorkDir dir;
    RunHistory history(dir.Path() / "state");
    // Once registered, each LogToFile line also goes to the history with a timestamp; after
    // unregistering with nullptr, text reaches only log.txt in the working folder, which keeps
    // both calls' text unchanged, empty lines included.
    FeedLogLinesTo(&history);
    LogToFile("\r\nsent %s\r\n", "PING");
    FeedLogLinesTo(nullptr);
    LogToFile("not kept\r\n");
    const std::string text = ReadFileText(history.File());
    EXPECT_TRUE(std::regex_match(text, std::regex(kStamp + "  sent PING\r\n"))) << text;
    EXPECT_EQ(ReadFileText(dir.Path() / "log.txt"), "\r\nsent PING\r\nnot kept\r\n");
}

TEST(StateFolder, FollowsXdgStateHomeOrFallsBackToHome)
{
    testsupport::ScratchDir dir;
    const EnvSetting home("HOME", dir.Path().string());
    const fs::path fallback = dir.Path() / ".local" / "state" / "dunmere";
    // Unset, empty and relative values all fall back under HOME; only an absolute value is used,
    // with dunmere appended; MakeStateFolder returns an empty string when the folder exists
    // afterwards.
    const std::vector<std::pair<std::optional<std::string>, fs::path>> cases = {
        {std::nullopt, fallback},
        {"", fallback},
        {"relative/state", fallback},
        {(dir.Path() / "xdg").string(), dir.Path() / "xdg" / "dunmere"},
    };
    for (const auto &[value, want] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        const EnvSetting xdg("XDG_STATE_HOME", value);
        EXPECT_EQ(StateFolder(), want);
        EXPECT_EQ(MakeStateFolder(), "");
        EXPECT_TRUE(fs::is_directory(want));
    }
}

// A launch from the desktop menu (-w) works in Dunmere's own folder, made
// when missing; any other launch keeps the current folder for log.txt.
TEST(StateFolder, OptionWWorksInDunmeresOwnFolder)
{
    testsupport::ScratchWorkDir start;
    const EnvSetting home("HOME", (start.Path() / "home").string());
    const EnvSetting xdg("XDG_STATE_HOME", (start.Path() / "xdg").string());
    const std::vector<std::pair<std::vector<std::string>, fs::path>> cases = {
        {{}, start.Path()},
        {{"-a", "-p", "2"}, start.Path()},
        {{"-w"}, start.Path() / "xdg" / "dunmere"},
        {{"-p", "2", "-w"}, start.Path() / "xdg" / "dunmere"},
    };
    for (const auto &[words, want] : cases) {
        SCOPED_TRACE(words.size());
        // Option -w changes the process's working folder, so each case starts again from the
        // scratch folder.
        fs::current_path(start.Path());
        FakeEngine engine;
        fs::path seen;
        // The callback runs where the window would open; it records the folder the dialog would
        // work in.
        CKorvathApp app(engine, SomeImage(), [&seen](UpgradeDialogController &) {
            seen = fs::current_path();
            // What the window names as log.txt's place.
            EXPECT_EQ(LogFilePath(), (seen / "log.txt").string());
        });
        std::vector<std::string> warnings;
        app.SetWarningSink([&warnings](const std::string &w) { warnings.push_back(w); });
        app.Run(words);
        EXPECT_EQ(seen, want);
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(StateFolder, OptionWStaysWhenTheFolderCannotBeMadeAndSaysWhy)
{
    testsupport::ScratchWorkDir start;
    std::ofstream(start.Path() / "file") << "x";
    // XDG_STATE_HOME names a plain file, so the dunmere folder under it cannot be made; Run keeps
    // the starting folder and gives one warning naming the path it tried.
    const EnvSetting xdg("XDG_STATE_HOME", (start.Path() / "file").string());
    FakeEngine engine;
    fs::path seen;
    CKorvathApp app(engine, SomeImage(),
                    [&seen](UpgradeDialogController &) { seen = fs::current_path(); });
    std::vector<std::string> warnings;
    app.SetWarningSink([&warnings](const std::string &w) { warnings.push_back(w); });
    app.Run({"-w"});
    EXPECT_EQ(seen, start.Path());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find((start.Path() / "file" / "dunmere").string()), std::string::npos);
    EXPECT_NE(warnings[0].find("working in the current folder"), std::string::npos);
}

// The controller writes one header per attempt and its result; a check of
// the connection alone is no attempt.
TEST(RunHistoryOfTheDialog, EachAttemptGetsItsHeaderAndResult)
{
    testsupport::ScratchWorkDir dir;
    struct Case {
        const char *name;
        int failAtStep;
        bool abort;
        std::string result;
    };
    // failAtStep 2 makes the engine fail during the run; the abort case cancels while the run's
    // work is still queued.
    const std::vector<Case> cases = {
        {"success", -1, false, "Upgrade successful (status 0)"},
        {"failure", 2, false, "Programming failed (status 7)"},
        {"abort", -1, true, "Upgrade aborted (status 8)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunHistory history(dir.Path() / c.name);
        FakeEngine engine;
        engine.failAtStep = c.failAtStep;
        engine.runSteps = 5;
        FakeView view;
        ManualEngineThread thread;
        UpgradeResult code = UpgradeResult::OtherFailure;
        UpgradeDialogController controller{engine, code};
        controller.AttachView(&view);
        controller.AttachEngineThread(&thread);
        controller.SetFirmwareImage(SomeImage());
        controller.SetDplTransport(1);
        controller.AttachRunHistory(&history, "4.2");
        controller.SetPortDescriber(
            [](int port) { return "COM" + std::to_string(port) + " – sim"; });
        controller.OnInitDialog();
        // Index 0 is COM1, which the describer turns into the "COM1 – sim" of the expected header.
        view.portIndex = 0;
        // The connection check is run to its end before the upgrade, and the expected text below
        // holds no header for it.
        controller.OnCheckConnection();
        thread.RunAll();
        controller.OnUpgrade();
        if (c.abort) {
            // Running one piece of work leaves the upgrade under way, so OnCancel asks; answerYes
            // confirms it and the remaining work ends in the abort result.
            thread.RunOne();
            view.answerYes = true;
            EXPECT_TRUE(controller.OnCancel());
        }
        thread.RunAll();
        const std::string text = ReadFileText(history.File());
        // The result's parentheses are escaped so they match literally: "$&" puts back the matched
        // character after a backslash, so "(status 0)" becomes "\(status 0\)".
        const std::regex whole(
            "\n=== " + kStamp +
            " attempt: Dunmere 4\\.2, image LBT-5\\.1\\.7\n"
            "port COM1 – sim, 115200 baud, DPL\n"
            "=== " +
            kStamp + " result: " + std::regex_replace(c.result, std::regex(R"([()])"), R"(\$&)") +
            "\n");
        EXPECT_TRUE(std::regex_match(text, whole)) << text;
    }
}

}  // namespace
