// linnox-dlog recording the simulated LBT's debug log through a real DPL
// link on a pseudo-terminal, run as a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_frame.h"
#include "simulator.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr int kPort = 11;

// The frames the simulator sends, in order.
Bytes DeviceLog(int frames)
{
    Bytes all;
    for (int i = 0; i < frames; ++i) {
        const std::string text = "dlog frame " + std::to_string(i);
        const Bytes f = dlogtest::LogFrame(static_cast<std::uint16_t>(i), 0x01, 0x01,
                                           Bytes(text.begin(), text.end()));
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

Bytes ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Text(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ToolRun {
    int status = -1;
    std::string err;
    std::string out;  // what the output pipe held at the end
    bool linesWhileRunning = false;
};

class DlogToolLive : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    void StartSimulator(int frames)
    {
        lbtsim::Options options;
        options.dlogFrames = static_cast<std::uint32_t>(frames);
        options.dlogIntervalMs = 0;
        options.streamDelayMs = 300;
        sim_ = std::make_unique<lbtsim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // Runs the tool with args until the log file holds expected bytes (or
    // 60 s pass), then interrupts it with stopSignal_ (Ctrl-C by default). Its output goes to a
    // pipe of one page that is read only after it ended; fileLimit, when not 0, is its
    // RLIMIT_FSIZE.
    ToolRun RunUntil(std::vector<std::string> args, const fs::path &log, std::size_t expected,
                     rlim_t fileLimit = 0, std::size_t linesWanted = 0)
    {
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        const std::string errPath = (dir_ / "err").string();
        const std::string env = "LINNOX_COM" + std::to_string(kPort) + "=" + sim_->SlavePath();
        args.insert(args.begin(), LINNOX_DLOG_TOOL);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envs;
        for (char **e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
        envs.push_back(env);
        std::vector<char *> envp;
        for (std::string &e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);

        const pid_t child = fork();
        if (child == 0) {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out[1], 1);
            dup2(err, 2);
            if (fileLimit != 0) {
                const rlimit limit{fileLimit, fileLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        ToolRun run;
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        auto readOutput = [&] {
            char buffer[4096];
            for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
                run.out.append(buffer, n);
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int raw = 0;
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(child, &raw, WNOHANG) == child) {
                ended = true;
                break;
            }
            if (linesWanted != 0) {
                // Read while it runs: the lines must come as they are printed.
                readOutput();
                if (static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')) >=
                    linesWanted) {
                    run.linesWhileRunning = true;
                    break;
                }
            } else {
                std::error_code ec;
                if (fs::file_size(log, ec) >= expected && !ec) break;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (!ended) {
            kill(child, stopSignal_);
            const auto grace = std::chrono::steady_clock::now() + 30s;
            while (!ended && std::chrono::steady_clock::now() < grace) {
                ended = waitpid(child, &raw, WNOHANG) == child;
                if (!ended) std::this_thread::sleep_for(20ms);
            }
        }
        if (!ended) {
            ADD_FAILURE() << "linnox-dlog did not end at Ctrl-C";
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
        }
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.err = Text(errPath);
        readOutput();
        close(out[0]);
        return run;
    }

    testsupport::ScratchDir scratch_{"dlog-tool-live"};
    const fs::path dir_ = scratch_.Path();
    std::unique_ptr<lbtsim::Simulator> sim_;
    int stopSignal_ = SIGINT;
};

// Output that nobody reads (a pager left open) must not cost a single
// recorded byte: the lines that do not fit are skipped and counted.
TEST_F(DlogToolLive, UnreadOutputLosesNothingOfTheRecording)
{
    constexpr int kFrames = 1000;
    ASSERT_NO_FATAL_FAILURE(StartSimulator(kFrames));
    const fs::path log = dir_ / "rec.bin";
    const Bytes expected = DeviceLog(kFrames);
    const ToolRun run =
        RunUntil({"-p", std::to_string(kPort), "-f", log.string()}, log, expected.size());
    sim_->Finish();
    EXPECT_EQ(ReadAll(log), expected);
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string counts = "linnox-dlog: " + std::to_string(kFrames) + " frames in " +
                               std::to_string(expected.size()) + " bytes received, " +
                               std::to_string(expected.size()) + " bytes written to log files, ";
    EXPECT_EQ(run.err.rfind(counts, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" lines not printed, 0 Dlog messages dropped by the link\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(" 0 lines not printed"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.rfind("0x0000\t", 0), 0u) << run.out.substr(0, 100);
}

TEST_F(DlogToolLive, RecordOnlyPrintsNothing)
{
    constexpr int kFrames = 30;
    ASSERT_NO_FATAL_FAILURE(StartSimulator(kFrames));
    const fs::path log = dir_ / "quiet.bin";
    const Bytes expected = DeviceLog(kFrames);
    // A stop time too far ahead for the clock means no limit.
    const ToolRun run =
        RunUntil({"-p", std::to_string(kPort), "-n", "-s", "9300000000", "-f", log.string()}, log,
                 expected.size());
    sim_->Finish();
    EXPECT_EQ(ReadAll(log), expected);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(", 0 lines not printed, 0 Dlog messages dropped by the link\n"),
              std::string::npos)
        << run.err;
}

// A closed terminal or dropped session (SIGHUP) and a script's SIGTERM stop
// the recording as Ctrl-C does: the file complete, the summary printed.
TEST_F(DlogToolLive, EveryStopSignalEndsWithTheSummary)
{
    constexpr int kFrames = 10;
    for (const int stop : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(stop));
        stopSignal_ = stop;
        ASSERT_NO_FATAL_FAILURE(StartSimulator(kFrames));
        const fs::path log = dir_ / ("stop" + std::to_string(stop) + ".bin");
        const Bytes expected = DeviceLog(kFrames);
        const ToolRun run =
            RunUntil({"-p", std::to_string(kPort), "-n", "-f", log.string()}, log, expected.size());
        sim_->Finish();
        EXPECT_EQ(ReadAll(log), expected);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("linnox-dlog: " + std::to_string(kFrames) + " frames in "),
                  std::string::npos)
            << run.err;
    }
}

// A log file that stops growing (here at the file size limit, as on a full
// disk) ends the recording with the reason and status 1.
TEST_F(DlogToolLive, LogFileThatStopsGrowingFails)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator(200));
    const fs::path log = dir_ / "small.bin";
    const ToolRun run =
        RunUntil({"-p", std::to_string(kPort), "-n", "-f", log.string()}, log, SIZE_MAX, 2048);
    sim_->Finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind(
                  "linnox-dlog: cannot write log file " + log.string() + ": File too large\n", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(" frames in "), std::string::npos) << run.err;
}

// Output to a pipe comes line by line while recording, not at the end.
TEST_F(DlogToolLive, LinesReachAPipeAsTheyArePrinted)
{
    constexpr int kFrames = 20;
    ASSERT_NO_FATAL_FAILURE(StartSimulator(kFrames));
    const ToolRun run =
        RunUntil({"-p", std::to_string(kPort)}, dir_ / "none", SIZE_MAX, 0, kFrames);
    sim_->Finish();
    EXPECT_TRUE(run.linesWhileRunning) << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), kFrames);
}

}  // namespace
