// The real dunmere binary: malformed command lines end with status 8 before
// Qt (and so any window) exists, and the display rules of start-up.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app_settings.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "upgrade_result.h"

namespace {

using testsupport::RunResult;

// Program with its arguments and exactly `environment`, run in directory.
testsupport::ChildCommand CommandFor(const std::string &program,
                                     const std::vector<std::string> &args,
                                     const std::vector<std::string> &environment,
                                     const std::filesystem::path &directory)
{
    testsupport::ChildCommand command;
    command.argv = {program};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.environment = environment;
    command.directory = directory;
    return command;
}

// Runs program, standard error collected; killed after timeoutMs.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> &environment,
                     const std::filesystem::path &directory, int timeoutMs = 30000)
{
    testsupport::ChildCommand command = CommandFor(program, args, environment, directory);
    command.err = testsupport::Stream::Capture;
    const RunResult result = testsupport::Run(command, timeoutMs / 1000.0);
    EXPECT_FALSE(result.timedOut) << program << " did not end in time";
    return result;
}

RunResult RunDunmere(const std::vector<std::string> &args,
                     const std::vector<std::string> &environment,
                     const std::filesystem::path &directory, int timeoutMs = 30000)
{
    return RunProgram(DUNMERE_BINARY, args, environment, directory, timeoutMs);
}

// An environment without any display. With QT_QPA_PLATFORM naming a
// platform that does not exist, merely creating Qt's application object
// would abort the program.
std::vector<std::string> NoDisplay(bool poisonQt)
{
    // The run history has no folder to go to: no test writes under /tmp's
    // own state folder.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                    "XDG_STATE_HOME=/nonexistent/dunmere-test-state",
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
    testsupport::ScratchWorkDir directory;
    const std::string tooLong(1000, 'w');
    const std::vector<MalformedCase> cases = {
        {{"-"}, "Missing option after '-'"},
        // The parser's own complaint is printed.
        {{"-%"}, "Illegal option '%'"},
        {{"-a", "-%"}, "Illegal option '%'"},
        // The first byte of a UTF-8 letter, once printed raw.
        {{"-\xc3\xa9"}, "Illegal option '\\xc3'"},
        {{tooLong}, "an argument is longer than 999 characters"},
        // A word of exactly 999 characters fits; the unknown option is the fault.
        {{"-c", std::string(999, 'w')}, "unknown option '-c'"},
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
        EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::OtherFailure));
        EXPECT_EQ(result.err.find("no display"), std::string::npos) << result.err;
        if (!c.why.empty()) {
            EXPECT_EQ(result.err, "dunmere: " + c.why +
                                      "\nusage: dunmere [-a] [-p PORT] [-b BAUD] [-d CODE] [-w]\n");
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
    testsupport::ScratchWorkDir directory;
    for (const auto &environment : DisplaylessEnvironments()) {
        SCOPED_TRACE(environment.back());
        const RunResult result = RunDunmere({"-p", "2"}, environment, directory.Path());
        EXPECT_NE(result.status, ExitStatusOf(UpgradeResult::Success));
        EXPECT_NE(result.err.find("no display available"), std::string::npos) << result.err;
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
        testsupport::ScratchWorkDir directory;
        {
            std::ofstream old(directory.Path() / "log.txt");
            old << "old run\r\n";
        }
        const RunResult result = RunDunmere({"-a"}, environment, directory.Path());
        EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::PortNotOpened)) << result.err;
        ASSERT_TRUE(std::filesystem::exists(directory.Path() / "log.txt"));
        EXPECT_EQ(testsupport::ReadFileText(directory.Path() / "log.txt").find("old run"),
                  std::string::npos);
    }
}

}  // namespace

namespace {

// Words come from argv as they are: a double quote in one is a character
// like any other, never the start of a quoted text.
TEST(Binary, ArgumentWithAQuotePasses)
{
    testsupport::ScratchWorkDir directory;
    std::vector<std::string> environment = NoDisplay(false);
    environment.push_back("LINNOX_COM2=/nonexistent/dunmere-test-tty2");
    const RunResult result =
        RunDunmere({"-a", "say \"hi", "-p", "2\""}, environment, directory.Path());
    EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::PortNotOpened)) << result.err;
    EXPECT_NE(result.err.find("dunmere: ignoring 'say \"hi'\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("dunmere: option '-p': ignoring '\"' after 2\n"), std::string::npos)
        << result.err;
}

TEST(Binary, ArgumentWithBlanksStaysOneWord)
{
    // -p "2 -c" is the value 2 with text after it, not an option -c (which
    // would end the program with 8).
    testsupport::ScratchWorkDir directory;
    std::vector<std::string> environment = NoDisplay(false);
    environment.push_back("LINNOX_COM2=/nonexistent/dunmere-test-tty2");
    const RunResult result = RunDunmere({"-a", "-p", "2 -c"}, environment, directory.Path());
    EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::PortNotOpened)) << result.err;
}

}  // namespace

namespace {

// The first lines of text, each with its line end.
std::string FirstLines(const std::string &text, int count)
{
    std::size_t end = 0;
    for (int i = 0; i < count && end != std::string::npos; ++i) {
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

TEST(Binary, WordsNoOptionTakesAreNamedOnStandardError)
{
    // -ap 3 is -a with the words p and 3 passed over: it upgrades COM1. The
    // behaviour stays; a mistyped unattended line now shows.
    testsupport::ScratchWorkDir directory;
    const RunResult result = RunDunmere({"-ap", "3"}, NoDisplay(false), directory.Path());
    EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::PortNotOpened)) << result.err;
    EXPECT_EQ(FirstLines(result.err, 2), "dunmere: ignoring 'p'\ndunmere: ignoring '3'\n")
        << result.err;
}

// Text after a number is passed over as words are, not silently: "-p 0x5"
// is port 0 (COM1), "-p 5x" is COM5. A LINNOX_TRACE that cannot be opened
// is said once.
TEST(Binary, PassedOverTextAndMissingTraceAreNamedOnStandardError)
{
    testsupport::ScratchWorkDir directory;
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string says;
    };
    const std::string trace = (directory.Path() / "no-such-folder" / "wire.trace").string();
    const Case cases[] = {
        {{"-a", "-p", "0x5"}, {}, "dunmere: option '-p': ignoring 'x5' after 0\n"},
        {{"-a", "-p", "5x"}, {}, "dunmere: option '-p': ignoring 'x' after 5\n"},
        {{"-a", "-b", "9600\x1b[2J"}, {}, "dunmere: option '-b': ignoring '\\x1b[2J' after 9600\n"},
        {{"-a"},
         {"LINNOX_TRACE=" + trace},
         "linnox: LINNOX_TRACE=" + trace +
             " cannot be opened (No such file or directory); no wire trace\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> environment = NoDisplay(false);
        environment.push_back("LINNOX_COM5=/nonexistent/dunmere-test-tty5");
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const RunResult result = RunDunmere(c.args, environment, directory.Path());
        EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::PortNotOpened)) << result.err;
        const std::size_t at = result.err.find(c.says);
        EXPECT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(c.says, at + 1), std::string::npos) << "once: " << result.err;
    }
}

// Runs dunmere with standard output a pipe whose reading end is closed
// before it starts; its exit status, or 128 + the signal that ended it.
int RunWithClosedStandardOutput(const std::vector<std::string> &args,
                                const std::vector<std::string> &environment,
                                const std::filesystem::path &directory)
{
    testsupport::ChildCommand command = CommandFor(DUNMERE_BINARY, args, environment, directory);
    command.out = testsupport::Stream::Closed;
    command.err = testsupport::Stream::Null;
    const RunResult result = testsupport::Run(command, 30);
    return result.timedOut ? -1 : result.status;
}

TEST(Binary, ExitStatusIsTheResultWhenStandardOutputIsClosed)
{
    // dunmere -a | true: the summary line met the closed pipe and SIGPIPE
    // (status 141) replaced the result, here 1 (COM1 does not exist).
    testsupport::ScratchWorkDir directory;
    EXPECT_EQ(RunWithClosedStandardOutput({"-a"}, NoDisplay(false), directory.Path()),
              ExitStatusOf(UpgradeResult::PortNotOpened));
}

// The build tree may lie where an unprivileged user cannot reach it (a
// checkout in root's home folder, mode 0700): dunmere and its library are
// copied into a scratch folder that every user can read.
class ReachableDunmere {
   public:
    ReachableDunmere() : dir_("dunmere-unprivileged")
    {
        namespace fs = std::filesystem;
        fs::copy_file(DUNMERE_BINARY, Program());
        fs::copy_file(LINNOX_LIBRARY, dir_.Path() / LINNOX_SONAME);
        fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    std::string Program() const { return (dir_.Path() / "dunmere").string(); }
    // Ahead of the binary's own search path, which names the build tree.
    std::string LibraryPath() const { return "LD_LIBRARY_PATH=" + dir_.Path().string(); }

   private:
    testsupport::ScratchDir dir_;
};

// Runs dunmere -a as an unprivileged user when the test runs as root (root
// writes read-only files and folders), so that permissions count.
RunResult RunDunmereUnprivileged(const std::vector<std::string> &args,
                                 const std::filesystem::path &directory)
{
    if (::geteuid() != 0) return RunDunmere(args, NoDisplay(false), directory);
    static const ReachableDunmere reachable;
    std::vector<std::string> wrapped = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        reachable.Program()};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    std::vector<std::string> environment = NoDisplay(false);
    environment.push_back(reachable.LibraryPath());
    return RunProgram("/usr/bin/setpriv", wrapped, environment, directory);
}

TEST(Binary, LogThatIsALinkOrUnwritableIsNeverFollowedNorPassedOff)
{
    const std::string notLogged = "; this run is not logged";
    struct LogCase {
        const char *name;
        std::function<void(const std::filesystem::path &)> prepare;
        // Standard error's line, after "dunmere: cannot write the log <dir>/log.txt: ".
        std::string why;
        std::function<void(const std::filesystem::path &)> check;
    };
    namespace fs = std::filesystem;
    const LogCase cases[] = {
        {"planted link to a file",
         [](const fs::path &dir) {
             std::ofstream(dir / "victim") << "keep";
             fs::create_symlink(dir / "victim", dir / "log.txt");
         },
         "it is a symbolic link, which is not followed" + notLogged,
         [](const fs::path &dir) {
             EXPECT_EQ(testsupport::ReadFileText(dir / "victim"), "keep")
                 << "the target is untouched";
         }},
        {"dangling link",
         [](const fs::path &dir) { fs::create_symlink(dir / "created", dir / "log.txt"); },
         "it is a symbolic link, which is not followed" + notLogged,
         [](const fs::path &dir) { EXPECT_FALSE(fs::exists(dir / "created")); }},
        {"read-only folder with an old log",
         [](const fs::path &dir) {
             std::ofstream(dir / "log.txt") << "old run\r\n";
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
         },
         "Permission denied" + notLogged + ", and the log.txt there is from an earlier run",
         [](const fs::path &dir) {
             fs::permissions(dir, fs::perms::owner_all);
             EXPECT_EQ(testsupport::ReadFileText(dir / "log.txt"), "old run\r\n");
         }},
        {"folder named log.txt", [](const fs::path &dir) { fs::create_directory(dir / "log.txt"); },
         "it is a folder" + notLogged, [](const fs::path &) {}},
        {"FIFO named log.txt",
         [](const fs::path &dir) {
             ::mkfifo((dir / "log.txt").c_str(), 0600);
             ::chown((dir / "log.txt").c_str(), 65534, 65534);
         },
         "it is not a regular file" + notLogged, [](const fs::path &) {}},
        // A hard link would have the run empty and overwrite another file.
        {"hard link to another file",
         [](const fs::path &dir) {
             std::ofstream(dir / "victim") << "keep";
             ::chown((dir / "victim").c_str(), 65534, 65534);
             fs::create_hard_link(dir / "victim", dir / "log.txt");
         },
         "it has more than one link (a hard link), which is not followed" + notLogged,
         [](const fs::path &dir) { EXPECT_EQ(testsupport::ReadFileText(dir / "victim"), "keep"); }},
        {"read-only folder without a log",
         [](const fs::path &dir) {
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
         },
         "Permission denied" + notLogged,
         [](const fs::path &dir) { fs::permissions(dir, fs::perms::owner_all); }},
        {"read-only log in a writable folder: replaced by this run's",
         [](const fs::path &dir) {
             std::ofstream(dir / "log.txt") << "old run\r\n";
             fs::permissions(dir / "log.txt", fs::perms::owner_read | fs::perms::others_read);
             fs::permissions(dir, fs::perms::all);
         },
         "",
         [](const fs::path &dir) {
             const std::string log = testsupport::ReadFileText(dir / "log.txt");
             EXPECT_EQ(log.find("old run"), std::string::npos) << log;
             EXPECT_NE(log.find("*** Can't open COM port ***"), std::string::npos) << log;
         }},
    };
    for (const LogCase &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchWorkDir directory;
        const fs::path dir = directory.Path();
        fs::permissions(dir, fs::perms::all);  // the unprivileged user works in it
        c.prepare(dir);
        const RunResult result = RunDunmereUnprivileged({"-a"}, dir);
        EXPECT_EQ(result.status, ExitStatusOf(UpgradeResult::PortNotOpened)) << result.err;
        const std::string line =
            "dunmere: cannot write the log " + (dir / "log.txt").string() + ": " + c.why + "\n";
        if (c.why.empty()) {
            EXPECT_EQ(result.err.find("cannot write the log"), std::string::npos) << result.err;
        } else {
            const std::size_t at = result.err.find(line);
            EXPECT_NE(at, std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("cannot write", at + line.size()), std::string::npos)
                << "told once: " << result.err;
        }
        c.check(dir);
    }
}

}  // namespace
