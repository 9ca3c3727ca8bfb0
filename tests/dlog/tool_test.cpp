// The linnox-dlog tool, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_frame.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reserved bytes and payload all 0x33.
Bytes Frame(std::uint16_t tag, std::uint8_t iface, std::uint8_t prim, std::size_t payload)
{
    dlogtest::LogFrameReserved reserved;
    reserved.fill(0x33);
    return dlogtest::LogFrame(tag, iface, prim, Bytes(payload, 0x33), reserved);
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

class DlogTool : public ::testing::Test {
   protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "dlog-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Slurp(const fs::path &p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ToolRun Tool(const std::string &args, const std::string &env = "")
    {
        const std::string command = env + " '" + std::string(LINNOX_DLOG_TOOL) + "' " + args +
                                    " >'" + (dir_ / "out").string() + "' 2>'" +
                                    (dir_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
    }
    std::string WriteLog(const std::vector<Bytes> &parts)
    {
        const fs::path p = dir_ / "device.log";
        std::ofstream out(p, std::ios::binary);
        for (const Bytes &b : parts) out.write(reinterpret_cast<const char *>(b.data()), b.size());
        return p.string();
    }
    fs::path dir_;
};

TEST_F(DlogTool, ReadsARecordedFileUpToItsLastFrame)
{
    const std::string log =
        WriteLog({Bytes{0xFF, 0xFF}, Frame(0x0102, 47, 5, 7), Frame(0x0003, 47, 9, 0),
                  Frame(0xFFFF, 200, 1, 600), Frame(0x0010, 144, 134, 1)});
    const ToolRun run = Tool("-r '" + log + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "0x0102\tOS_DLOG_INTER\tOSLOG_DLOG_INFO_IND_PID\t7\n"
              "0x0003\tOS_DLOG_INTER\t9\t0\n"
              "0xffff\t200\t1\t600\n"
              "0x0010\tMMI_INTER\tMMITNO_PB_READ_REQ_ID \t1\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(DlogTool, PrintsOnlyTheChosenInterfaces)
{
    const std::string log =
        WriteLog({Frame(1, 47, 5, 0), Frame(2, 48, 0, 0), Frame(3, 94, 0, 0), Frame(4, 112, 0, 0)});
    const ToolRun run = Tool("-i OS_DLOG_INTER -i NOT_USED_INTER -r '" + log + "'");
    EXPECT_EQ(run.status, 0);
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
    if (at != std::string::npos) args.replace(at, 3, dir_.string());
    std::string env = c.env;
    if (const auto e = env.find("DIR"); e != std::string::npos) env.replace(e, 3, dir_.string());
    std::string start = c.start;
    if (const auto s = start.find("DIR"); s != std::string::npos)
        start.replace(s, 3, dir_.string());
    const ToolRun run = Tool(args, env);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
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
                                "linnox-dlog: cannot open the debug log of port 5"}));

}  // namespace
