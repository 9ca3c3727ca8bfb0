// The linnox-dlog tool, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_frame.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reserved bytes and payload all 0x33.
Bytes Frame(std::uint16_t tag, std::uint8_t iface, std::uint8_t prim, std::size_t payload)
{
    dlogtest::LogFrameReserved reserved;
    reserved.fill(0x33);
    // A frame is 18 bytes plus its payload. For example, Frame(1, 47, 5, 10) is 28 bytes, which is
    // why the cut case below puts its second frame at offset 28.
    return dlogtest::LogFrame(tag, iface, prim, Bytes(payload, 0x33), reserved);
}

struct ToolRun {
    // status is the exit code, or -1 when the tool did not exit normally.
    int status;
    std::string out;
    std::string err;
};

class DlogTool : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    static std::string Slurp(const fs::path &p)
    {
        // An output file that was never written yields an empty string.
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every port the tool could open leads to a path of the test's own, never
    // to the machine's /dev/ttyS*; env (assignments, then maybe a command
    // such as timeout) may map one elsewhere, as it comes later.
    ToolRun Tool(const std::string &args, const std::string &env = "")
    {
        std::string unmapped;
        // Every port from 1 to 32 is mapped to a path in the scratch directory that does not
        // exist.
        for (int port = 1; port <= 32; ++port) {
            unmapped += "LINNOX_COM" + std::to_string(port) + "='" +
                        (dir_ / "unmapped-tty").string() + "' ";
        }
        // env comes after these assignments, so a later one for the same name wins. If env ends in
        // a command such as timeout, the assignments reach the tool through that command.
        const std::string command = unmapped + env + " '" + std::string(LINNOX_DLOG_TOOL) + "' " +
                                    args + " >'" + (dir_ / "out").string() + "' 2>'" +
                                    (dir_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
    }
    std::string WriteLog(const std::vector<Bytes> &parts)
    {
        const fs::path p = dir_ / "device.log";
        std::ofstream out(p, std::ios::binary);
        // The parts are written back to back into one file, which each call overwrites.
        for (const Bytes &b : parts) out.write(reinterpret_cast<const char *>(b.data()), b.size());
        return p.string();
    }
    testsupport::ScratchDir scratch_{"dlog-tool"};
    const fs::path dir_ = scratch_.Path();
};

TEST_F(DlogTool, ReadsTheRecordersInfoRecordAsWritten)
{
    std::vector<Bytes> parts = {dlogtest::InfoRecord("v1.2")};
    for (std::uint16_t tag = 1; tag <= 40; ++tag) parts.push_back(Frame(tag, 48, 0, 30));
    const ToolRun run = Tool("-r '" + WriteLog(parts) + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    // 41 lines: one for the info record and one for each of the 40 frames.
    ASSERT_EQ(got.size(), 41u) << run.out;
    EXPECT_EQ(got[0], "0x0000\tOS_DLOG_INTER\tOSLOG_DLOG_INFO_IND_PID\t5");
    // Tag 40 prints as 0x0028.
    EXPECT_EQ(got[40].substr(0, 7), "0x0028\t");
}

// Damaged files: every frame the file holds is printed, the damage is said,
// and the status is 1.
struct DamageCase {
    const char *name;
    std::vector<Bytes> parts;
    int frames;        // lines printed
    const char *says;  // in the summary on standard error
};

class DlogToolDamage : public DlogTool, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DlogToolDamage, IsReportedAndFails)
{
    const DamageCase &c = GetParam();
    const ToolRun run = Tool("-r '" + WriteLog(c.parts) + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.frames) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
}

Bytes Cut(Bytes b, std::size_t keep)
{
    // Only the first keep bytes remain. For example, 50 of the 118 bytes of a frame with a payload
    // of 100.
    b.resize(keep);
    return b;
}

// A sync word and a length of 1000 a little before the end: the two frames
// after it are still found.
Bytes FalseStart()
{
    // Bytes 8 and 9 hold 0x03E8. Zero-padded to 18 bytes and placed after an 18-byte frame, this
    // starts at offset 18. Its length would run past the two 18-byte frames that follow, so the
    // tool has to give it up and find them.
    Bytes b = {0x12, 0x34, 0x56, 0x78, 0x00, 0x09, 0x01, 0x01, 0x03, 0xE8};
    b.resize(18, 0);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlogToolDamage,
    ::testing::Values(
        DamageCase{"cut",
                   {Frame(1, 47, 5, 10), Cut(Frame(2, 47, 5, 100), 50)},
                   1,
                   "the file ends inside a frame that starts at offset 28 (50 bytes of it)"},
        DamageCase{"garbage",
                   {Bytes{'h', 'e', 'l', 'l', 'o'}, Frame(1, 47, 5, 0)},
                   1,
                   "5 bytes that are not log frames, the first at offset 0"},
        DamageCase{"only garbage", {Bytes(100, 0x41)}, 0, "0 frames in 100 bytes"},
        DamageCase{"false start",
                   {Frame(1, 47, 5, 0), FalseStart(), Frame(2, 47, 5, 0), Frame(3, 47, 5, 0)},
                   3,
                   "false frame start at offset 18"}),
    [](const auto &info) {
        std::string name = info.param.name;
        // The names hold only letters and spaces, so turning spaces into underscores gives valid
        // gtest names.
        for (char &ch : name) ch = ch == ' ' ? '_' : ch;
        return name;
    });

TEST_F(DlogTool, OutputWriteErrorFails)
{
    const std::string log = WriteLog({Frame(1, 47, 5, 0)});
    // Writes to /dev/full fail with ENOSPC, so printing the one frame fails.
    const std::string command = "'" + std::string(LINNOX_DLOG_TOOL) + "' -r '" + log +
                                "' >/dev/full 2>'" + (dir_ / "err").string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(Slurp(dir_ / "err").find("cannot write the output: No space left on device"),
              std::string::npos);
}

// An input without end (-r /dev/zero) is read in bounded pieces: the process
// stays small however much it has read (it grew until it aborted). The bound
// is far above the window, for sanitizer builds.
TEST_F(DlogTool, EndlessInputIsReadInBoundedPieces)
{
    testsupport::ChildCommand command;
    command.argv = {LINNOX_DLOG_TOOL, "-r", "/dev/zero"};
    // Both of the tool's output streams are thrown away, so only its memory use is watched.
    command.out = command.err = testsupport::Stream::Null;
    testsupport::ChildProcess tool(command);
    ASSERT_TRUE(tool.Started());
    // 64 MiB, counted in kB as VmHWM reports it.
    constexpr long kBoundKb = 64 * 1024;
    long peakKb = 0;
    // At most 40 waits of 100 ms each, about 4 s, reading the peak resident size each round.
    for (int i = 0; i < 40 && tool.Wait(100) == testsupport::ChildProcess::kRunning; ++i) {
        std::ifstream status("/proc/" + std::to_string(tool.Pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            // substr(6) skips "VmHWM:". std::stol skips the spaces and stops at " kB".
            if (line.rfind("VmHWM:", 0) == 0) peakKb = std::max(peakKb, std::stol(line.substr(6)));
        }
    }
    EXPECT_EQ(tool.Wait(0), testsupport::ChildProcess::kRunning) << "it ended on endless input";
    EXPECT_LT(peakKb, kBoundKb);
    // A peak above 0 shows that the status file was read at least once.
    EXPECT_GT(peakKb, 0);
}

TEST_F(DlogTool, ReadsARecordedFileUpToItsLastFrame)
{
    const std::string log =
        WriteLog({Bytes{0xFF, 0xFF}, Frame(0x0102, 47, 5, 7), Frame(0x0003, 47, 9, 0),
                  Frame(0xFFFF, 200, 1, 600), Frame(0x0010, 144, 134, 1)});
    const ToolRun run = Tool("-r '" + log + "'");
    EXPECT_EQ(run.status, 0);
    // Each line gives the tag in hex, the interface, the primitive and the payload length. An
    // interface or primitive without a name prints as a number, such as 200 and 1.
    EXPECT_EQ(run.out,
              "0x0102\tOS_DLOG_INTER\tOSLOG_DLOG_INFO_IND_PID\t7\n"
              "0x0003\tOS_DLOG_INTER\t9\t0\n"
              "0xffff\t200\t1\t600\n"
              "0x0010\tMMI_INTER\tMMITNO_PB_READ_REQ_ID \t1\n");
    // 682 bytes = 2 + 25 + 18 + 618 + 19.
    EXPECT_EQ(run.err, "linnox-dlog: 4 frames in 682 bytes\n");
}

TEST_F(DlogTool, PrintsOnlyTheChosenInterfaces)
{
    const std::string log =
        WriteLog({Frame(1, 47, 5, 0), Frame(2, 48, 0, 0), Frame(3, 94, 0, 0), Frame(4, 112, 0, 0)});
    const ToolRun run = Tool("-i OS_DLOG_INTER -i NOT_USED_INTER -r '" + log + "'");
    EXPECT_EQ(run.status, 0);
    // Interfaces 94 and 112 both print as NOT_USED_INTER, and the frame of interface 48 is left
    // out.
    EXPECT_EQ(run.out,
              "0x0001\tOS_DLOG_INTER\tOSLOG_DLOG_INFO_IND_PID\t0\n"
              "0x0003\tNOT_USED_INTER\t0\t0\n"
              "0x0004\tNOT_USED_INTER\t0\t0\n");
}

struct ErrorCase {
    const char *args;
    const char *env;
    const char *start;  // the single error line starts with this
};

class DlogToolErrors : public DlogTool, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DlogToolErrors, OneClearLineAndNonZeroStatus)
{
    const ErrorCase &c = GetParam();
    std::string args = c.args;
    const auto at = args.find("DIR");
    // Only the first "DIR" in args, env and start is replaced by the scratch path.
    if (at != std::string::npos) args.replace(at, 3, dir_.string());
    std::string env = c.env;
    if (const auto e = env.find("DIR"); e != std::string::npos) env.replace(e, 3, dir_.string());
    std::string start = c.start;
    if (const auto s = start.find("DIR"); s != std::string::npos)
        start.replace(s, 3, dir_.string());
    // empty.log and the fifo are made before every case, for the cases that name them.
    std::ofstream(dir_ / "empty.log").close();
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    const ToolRun run = Tool(args, env);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
    // Standard error must hold exactly one line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlogToolErrors,
    ::testing::Values(ErrorCase{"-r DIR/missing.log", "", "linnox-dlog: cannot open DIR"},
                      ErrorCase{"-p 33", "", "linnox-dlog: bad value for -p: 33"},
                      ErrorCase{"-p 4 -r x", "", "linnox-dlog: give either -p PORT or -r FILE"},
                      ErrorCase{"", "", "linnox-dlog: give either -p PORT or -r FILE"},
                      ErrorCase{"-q", "", "linnox-dlog: unknown option -q"},
                      ErrorCase{"-r x -i NO_SUCH_INTER", "", "linnox-dlog: unknown interface"},
                      ErrorCase{"-p 5 -s 0", "LINNOX_COM5=DIR/no-such-tty",
                                "linnox-dlog: cannot open the DPL link of port 5: "
                                "COM5 is DIR/no-such-tty: the device does not exist"},
                      // The log files are checked before the link is opened.
                      ErrorCase{"-p 5 -s 0 -f DIR/missing/log-%H%M%S", "",
                                "linnox-dlog: cannot start the recorder: Dlog log file: "
                                "DIR/missing/log-"},
                      ErrorCase{
                          "-p 5 -s 0 -f DIR/"
                          "ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"
                          "ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp-%H",
                          "", "linnox-dlog: the file name pattern is longer than 127"},
                      ErrorCase{"-p 5 -s 0 -f DIR/%c%c%c%c%c%c", "",
                                "linnox-dlog: the file name pattern gives an empty name or one "
                                "longer than 127 characters"},
                      ErrorCase{"-r DIR/empty.log", "", "linnox-dlog: DIR/empty.log is empty"},
                      // Aborted on an uncaught exception (status 134).
                      ErrorCase{"-r DIR", "", "linnox-dlog: cannot read DIR: Is a directory"},
                      // Hung in the opening, -s and all, waiting for a reader.
                      ErrorCase{"-p 5 -s 0 -f DIR/fifo", "LINNOX_COM5=DIR/no-such-tty timeout 60",
                                "linnox-dlog: cannot write log file DIR/fifo: it is not a "
                                "regular file"}));

}  // namespace
