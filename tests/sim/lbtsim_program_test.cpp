/*
 * Runs the built simulator program as a separate process and checks it only from outside. Bad
 * command lines must fail with a message that starts with the program's prefix, and --help must
 * succeed. A normal run must print its pty path, answer an AT command through the symlink, and on
 * SIGTERM exit with 0, write its JSON report and remove the symlink. RunToEnd captures merged
 * output through popen for runs that end by themselves. The SIGTERM case forks and execs so it can
 * read the first output line while the program still runs, then signal it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Result of one run. status is the raw value from pclose, to be read with the WIF macros, or -1
// when popen failed. output holds stdout and stderr together.
struct ProgramRun {
    int status = -1;
    std::string output;
};

ProgramRun RunToEnd(const std::string &args)
{
    ProgramRun r;
    // 2>&1 sends error messages into the same pipe. args goes to the shell unquoted, so one test
    // string may hold several words.
    std::string cmd = std::string(LBTSIM_PATH) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // pclose waits for the program to end and returns its wait status.
    r.status = pclose(p);
    return r;
}

TEST(LbtsimProgram, BadOptionsFailWithAMessage)
{
    // Each string is passed as one whole command line. Every one must end with a non-zero exit.
    const char *bad[] = {"--hwid 70000", "--transport both", "--nak-storm", "stray",
                         "--erase-ms -5"};
    for (const char *args : bad) {
        ProgramRun r = RunToEnd(args);
        ASSERT_TRUE(WIFEXITED(r.status)) << args;
        EXPECT_NE(WEXITSTATUS(r.status), 0) << args;
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the prefix.
        EXPECT_EQ(r.output.rfind("lbtsim: ", 0), 0u) << args << ": " << r.output;
    }
    ProgramRun help = RunToEnd("--help");
    EXPECT_EQ(WEXITSTATUS(help.status), 0);
    EXPECT_NE(help.output.find("--hangup-after"), std::string::npos);
}

// Reads one line from a descriptor, waiting at most `ms`.
std::string ReadLine(int fd, int ms)
{
    // Polls in 50 ms slices so the deadline is checked even while nothing arrives. On timeout, end
    // of input or a read error, the partial line gathered so far is returned.
    std::string line;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

TEST(LbtsimProgram, EndsOnSigtermWritingTheReport)
{
    const testsupport::ScratchDir scratch("lbtsim-prog");
    const std::string dir = scratch.Path().string();
    std::string link = dir + "/lbtsim_prog_link";
    std::string report = dir + "/lbtsim_prog_report.json";
    ::unlink(report.c_str());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, stdout goes into the pipe so the parent can read the pty path the program
    // prints first. Exit 127 is reached only if execl fails.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(LBTSIM_PATH, LBTSIM_PATH, "--symlink", link.c_str(), "--report", report.c_str(),
                "--at-baud", "9600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string slave = ReadLine(out[0], 5000);
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;

    // Opened through the symlink, not the printed path, so the --symlink option is exercised too.
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode lets the \r through unchanged and returns reply bytes as they come. 9600 matches
    // the --at-baud given to the program.
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    ASSERT_EQ(::write(fd, "AT\r", 3), 3);
    std::string answer;
    auto end = Clock::now() + std::chrono::seconds(3);
    // The answer may arrive in several pieces; gather until "OK" appears or 3 s pass.
    while (answer.find("OK") == std::string::npos && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[64];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(answer.find("OK"), std::string::npos);
    ::close(fd);

    ::kill(pid, SIGTERM);
    int status = 0;
    // waitpid returns only after the program has handled SIGTERM and exited, so the report must be
    // on disk by now.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream f(report);
    std::stringstream json;
    json << f.rdbuf();
    const auto parsed = nlohmann::json::parse(json.str(), nullptr, false);
    // The report must list exactly the one AT command sent, stored without its \r.
    EXPECT_EQ(parsed.value("at_commands", nlohmann::json()), nlohmann::json::array({"AT"}))
        << json.str();
    struct stat st {};
    // lstat fails once the link is gone; success means the program left it behind.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "symlink left behind";
    ::unlink(report.c_str());
}

}  // namespace
