// `dunmere -a` in a careless environment: a closed terminal, a file size
// limit or a full disk never stop a flash halfway without "Upgrade aborted",
// and a log that loses lines says so.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/lbtsim_process.h"
#include "support/scratch_dir.h"
#include "upgrade_result.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

constexpr int kRunMs = 120000;

std::vector<std::string> Environment(const std::string &com1)
{
    return {"PATH=/usr/bin:/bin", "HOME=/tmp", "XDG_STATE_HOME=/nonexistent/dunmere-test-state",
            "LINNOX_COM1=" + com1};
}

std::string LogOf(const fs::path &dir)
{
    return testsupport::ReadFileText(dir / "log.txt");
}

bool WaitForText(const fs::path &dir, const std::string &text, int ms)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (LogOf(dir).find(text) != std::string::npos) return true;
        ::usleep(50 * 1000);
    }
    return false;
}

// SIGHUP (a closed terminal, a dropped SSH session) stops a run as SIGTERM
// does: after the command on the line, with "Upgrade aborted" and status 8.
TEST(HostileEnvironment, StopSignalsMidFlashEndAsAborted)
{
    for (const int stop : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(stop));
        testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--start-in-programmer"});
        ASSERT_TRUE(sim.Started());
        testsupport::ScratchWorkDir directory;
        testsupport::ChildCommand command;
        command.argv = {DUNMERE_BINARY, "-a", "-p", "1"};
        command.environment = Environment(sim.SlavePath());
        command.directory = directory.Path();
        command.out = command.err = testsupport::Stream::Null;
        testsupport::ChildProcess dunmere(command);
        ASSERT_TRUE(dunmere.Started());
        ASSERT_TRUE(WaitForText(directory.Path(), "-----[ Started Programming ]-----", kRunMs))
            << LogOf(directory.Path());
        dunmere.Signal(stop);
        EXPECT_EQ(dunmere.Wait(kRunMs), ExitStatusOf(UpgradeResult::OtherFailure));
        const std::string log = LogOf(directory.Path());
        EXPECT_NE(log.find("\r\nUpgrade aborted\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Finished Programming"), std::string::npos) << log;
    }
}

// A log that cannot take more lines costs those lines, said once on
// standard error; the upgrade runs to its result.
TEST(HostileEnvironment, LogThatCannotGrowCostsOnlyItsLines)
{
    struct Case {
        const char *name;
        bool needsRoot;
        bool withDevice;  // a whole upgrade; else a port that does not exist
        std::string reason;
        // The command around dunmere's own words, in the run's directory.
        std::vector<std::string> (*wrap)(const fs::path &dir, std::vector<std::string> dunmere);
    };
    const Case cases[] = {
        // Killed by SIGXFSZ mid-flash (status 153) with the sectors erased.
        {"file size limit, mid-flash", false, true, "File too large",
         [](const fs::path &, std::vector<std::string> dunmere) {
             dunmere.insert(dunmere.begin(), {"/usr/bin/prlimit", "--fsize=400"});
             return dunmere;
         }},
        // A full disk: log.txt was created empty and nothing warned.
        {"full disk", true, false, "No space left on device",
         [](const fs::path &dir, std::vector<std::string> dunmere) {
             std::vector<std::string> line = {
                 "/usr/bin/unshare",
                 "-m",
                 "/bin/sh",
                 "-c",
                 "mount -t tmpfs -o size=8k tmpfs \"$0\" && cd \"$0\" && "
                 "(cat /dev/zero > fill) 2>/dev/null; exec \"$@\"",
                 dir.string()};
             line.insert(line.end(), dunmere.begin(), dunmere.end());
             return line;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.name);
            continue;
        }
        testsupport::ScratchWorkDir directory;
        std::unique_ptr<testsupport::LbtsimProcess> sim;
        std::string com1 = (directory.Path() / "no-such-tty").string();
        if (c.withDevice) {
            sim = std::make_unique<testsupport::LbtsimProcess>(
                LBTSIM_BINARY, std::vector<std::string>{"--start-in-programmer"});
            ASSERT_TRUE(sim->Started());
            com1 = sim->SlavePath();
        }
        testsupport::ChildCommand command;
        command.argv = c.wrap(directory.Path(), {DUNMERE_BINARY, "-a", "-p", "1"});
        command.environment = Environment(com1);
        command.directory = directory.Path();
        command.out = testsupport::Stream::Null;
        command.err = testsupport::Stream::Capture;
        const RunResult result = testsupport::Run(command, kRunMs / 1000.0);
        ASSERT_FALSE(result.timedOut);
        const UpgradeResult expected =
            c.withDevice ? UpgradeResult::Success : UpgradeResult::PortNotOpened;
        EXPECT_EQ(result.status, ExitStatusOf(expected)) << result.err;
        const std::string line = "dunmere: cannot write the log " +
                                 (directory.Path() / "log.txt").string() + ": " + c.reason +
                                 "; lines of this run are missing from it\n";
        const std::size_t at = result.err.find(line);
        EXPECT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("cannot write the log", at + line.size()), std::string::npos)
            << "told once: " << result.err;
    }
}

}  // namespace
