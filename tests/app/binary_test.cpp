// The real dunmere binary: malformed command lines end with status 8 before
// Qt (and so any window) exists, and the display rules of start-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_settings.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using apptest::RunResult;

RunResult RunDunmere(const std::vector<std::string> &args,
                     const std::vector<std::string> &environment,
                     const std::filesystem::path &directory, int timeoutMs = 30000)
{
    return apptest::RunProgram(DUNMERE_BINARY, args, environment, directory, timeoutMs);
}

// An environment without any display. With QT_QPA_PLATFORM naming a
// platform that does not exist, merely creating Qt's application object
// would abort the program.
std::vector<std::string> NoDisplay(bool poisonQt)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                    "LINNOX_COM1=/nonexistent/dunmere-test-tty"};
    if (poisonQt) {
        env.push_back("QT_QPA_PLATFORM=dunmere-test-no-such-platform");
    }
    return env;
}

struct MalformedCase {
    std::vector<std::string> line;
    // The first line of standard error, after "dunmere: "; empty where only
    // the status and the absence of any window are checked.
    std::string why;
};

TEST(Binary, MalformedLinesEndWithStatus8BeforeAnyWindow)
{
    TempDirectory directory;
    const std::string tooLong(1000, 'w');
    const std::vector<MalformedCase> cases = {
        {{"-"}, "Missing option after '-'"},
        // The parser's own complaint is printed.
        {{"-%"}, "Illegal option '%'"},
        {{"-a", "-%"}, "Illegal option '%'"},
        {{"\"unclosed"}, "a quote is not closed"},
        {{tooLong}, "an argument is longer than 999 characters"},
        // A word of exactly 999 characters fits; the quote left open is the fault.
        {{"\"" + std::string(999, 'w')}, "a quote is not closed"},
        {{"-c"}, "unknown option '-c'"},
        {{"-?"}, "unknown option '-?'"},
        {{"-a", "-A"}, "unknown option '-A'"},
        {{"-p"}, "option '-p' needs a value"},
        {{"-b", "-a"}, "option '-b' needs a value"},
        {{"-p", "x"}, "option '-p': 'x' is not a number"},
        {{"-d"}, "option '-d' needs the access code"},
        {{"-d", "??"}, "option '-d': wrong access code"},
        {{"-p", "17"}, "option '-p': port 17 is not between 1 and 16"},
        // Reported as written, not as the int it was clamped to.
        {{"-p", " 99999999999x"}, "option '-p': port 99999999999 is not between 1 and 16"},
        {{"-b", "99999999999999999999"},
         "option '-b': 99999999999999999999 is not a supported baud rate (9600, 19200, 38400, "
         "57600, 115200, 230400, 460800, 921600)"},
        {{"-p", "-3"}, "option '-p' needs a value"},
        {{"-b", "14400"},
         "option '-b': 14400 is not a supported baud rate (9600, 19200, 38400, 57600, 115200, "
         "230400, 460800, 921600)"},
        {{"-a", "-b"}, ""},
        {{"-a", "-platform", "offscreen"}, ""},
        {{"-style", "fusion"}, ""},
        {{"-p", "3", "-reverse"}, ""},
    };
    for (const MalformedCase &c : cases) {
        std::string shown;
        for (const auto &arg : c.line) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown + "| " + c.why);
        const RunResult result = RunDunmere(c.line, NoDisplay(true), directory.Path());
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(result.stderrText.find("no display"), std::string::npos) << result.stderrText;
        if (!c.why.empty()) {
            EXPECT_EQ(
                result.stderrText,
                "dunmere: " + c.why + "\nusage: dunmere [-a] [-p PORT] [-b BAUD] [-d CODE]\n");
        }
        // The dialog never started: it would have created log.txt.
        EXPECT_FALSE(std::filesystem::exists(directory.Path() / "log.txt"));
    }
}

// Display named nowhere, or named but unreachable.
std::vector<std::vector<std::string>> DisplaylessEnvironments()
{
    std::vector<std::string> unreachable = NoDisplay(false);
    unreachable.push_back("DISPLAY=:1789");
    return {NoDisplay(false), unreachable};
}

TEST(Binary, InteractiveModeWithoutDisplaySaysSo)
{
    TempDirectory directory;
    for (const auto &environment : DisplaylessEnvironments()) {
        SCOPED_TRACE(environment.back());
        const RunResult result = RunDunmere({"-p", "2"}, environment, directory.Path());
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.stderrText.find("no display available"), std::string::npos)
            << result.stderrText;
        EXPECT_FALSE(std::filesystem::exists(directory.Path() / "log.txt"));
    }
}

TEST(Binary, AutomaticModeWithoutDisplayRunsOffscreen)
{
    // COM1 names a device that does not exist: the check cannot open the
    // port, reported as exit code 1, after the dialog ran on the offscreen
    // platform and started a fresh log.
    for (const auto &environment : DisplaylessEnvironments()) {
        SCOPED_TRACE(environment.back());
        TempDirectory directory;
        {
            std::ofstream old(directory.Path() / "log.txt");
            old << "old run\r\n";
        }
        const RunResult result = RunDunmere({"-a"}, environment, directory.Path());
        EXPECT_EQ(result.status, 1) << result.stderrText;
        ASSERT_TRUE(std::filesystem::exists(directory.Path() / "log.txt"));
        EXPECT_EQ(TempDirectory::ReadFile(directory.Path() / "log.txt").find("old run"),
                  std::string::npos);
    }
}

}  // namespace

namespace {

TEST(Binary, ArgumentWithBlanksStaysOneWord)
{
    // Rebuilt as -a -p "2 -c": the value 2 with text after it, not an
    // option -c (which would end the program with 8).
    TempDirectory directory;
    std::vector<std::string> environment = NoDisplay(false);
    environment.push_back("LINNOX_COM2=/nonexistent/dunmere-test-tty2");
    const RunResult result = RunDunmere({"-a", "-p", "2 -c"}, environment, directory.Path());
    EXPECT_EQ(result.status, 1) << result.stderrText;
}

}  // namespace
