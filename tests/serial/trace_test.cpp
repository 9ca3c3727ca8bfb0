// The wire trace: with LINNOX_TRACE naming a file, every chunk read from or
// written to a port is appended as a timestamped hex line with the port
// number and direction; without it (or with it empty) nothing is written.
// The variable is read once per process at the first opening, so each case
// runs its exchange in a child process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linnox.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPort = 3;

// Runs body in a child with LINNOX_TRACE set to trace (unset when null);
// true when the child exits with 0. A child still running after 30 s (a
// trace that blocks the port) is killed and counts as failed.
bool InChild(const char *trace, const std::function<bool()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (trace == nullptr) {
            unsetenv("LINNOX_TRACE");
        } else {
            setenv("LINNOX_TRACE", trace, 1);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waited < 3000; ++waited) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child hung";
    return false;
}

// Fills the pipe behind fd (non-blocking) until it takes no more.
void FillPipe(int fd)
{
    const std::vector<char> filler(4096, '#');
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
}

// Everything the pipe behind fd (non-blocking) holds now.
std::string DrainPipe(int fd)
{
    std::string all;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, std::size_t(n));
    return all;
}

// Writes 80 01 ff to the device, then reads the 06 ab the device sends.
bool ShortExchange(const testsupport::PtyPair &pty)
{
    const std::uint8_t out[] = {0x80, 0x01, 0xff};
    std::uint8_t in[2] = {};
    bool ok = Com_Open(kPort, 115200) == 1 && Com_Write(kPort, 3, out) == 1 &&
              pty.read(3, 2000) == std::vector<std::uint8_t>(out, out + 3) &&
              pty.writeAll({0x06, 0xab}) && Com_Read(kPort, 2, in) == 1 && in[0] == 0x06 &&
              in[1] == 0xab;
    // The null port has no wire: nothing of it is traced.
    ok = ok && Com_Write(0, 3, out) == 1;
    return Com_Close(kPort) != 0 && ok;
}

struct TraceLine {
    std::string time;
    int port;
    std::string direction;
    std::string bytes;  // hex, blank before each byte
};

std::vector<TraceLine> ReadTrace(const fs::path &file)
{
    static const std::regex form(
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z) port (\d+) (read|write) (\d+):((?: [0-9a-f]{2})*))");
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(text, m, form)) << text;
        if (m.empty()) continue;
        EXPECT_EQ(std::stoul(m[4]) * 3, m[5].length()) << "byte count of: " << text;
        lines.push_back({m[1], std::stoi(m[2]), m[3], m[5]});
    }
    return lines;
}

// The bytes of one direction, all lines joined.
std::string Joined(const std::vector<TraceLine> &lines, const std::string &direction)
{
    std::string bytes;
    for (const TraceLine &line : lines) {
        if (line.direction == direction) bytes += line.bytes;
    }
    return bytes;
}

class WireTrace : public ::testing::Test {
   protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty_.ok());
        pty_.mapTo(kPort);
    }
    testsupport::ScratchDir scratch_{"linnox-trace"};
    const fs::path dir_ = scratch_.Path();
    testsupport::PtyPair pty_;
};

TEST_F(WireTrace, ShortExchangeIsTracedAndAppended)
{
    const fs::path file = dir_ / "wire.trace";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(InChild(file.c_str(), [this] { return ShortExchange(pty_); }));
        const std::vector<TraceLine> lines = ReadTrace(file);
        // Each run adds its own write and read after what was there.
        ASSERT_GE(lines.size(), 2u * run);
        for (const TraceLine &line : lines) {
            EXPECT_EQ(line.port, kPort);
        }
        EXPECT_EQ(Joined(lines, "write"), run == 1 ? " 80 01 ff" : " 80 01 ff 80 01 ff");
        EXPECT_EQ(Joined(lines, "read"), run == 1 ? " 06 ab" : " 06 ab 06 ab");
        EXPECT_EQ(lines.front().direction, "write");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_LE(lines[i - 1].time, lines[i].time);
        }
    }
}

TEST_F(WireTrace, OffUnlessTheVariableNamesAWritableFile)
{
    const struct {
        const char *name;
        const char *value;  // null: unset
    } cases[] = {
        {"unset", nullptr},
        {"empty", ""},
        {"unwritable", "/nonexistent/linnox-trace-dir/wire.trace"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(InChild(c.value, [this] { return ShortExchange(pty_); }));
        EXPECT_TRUE(fs::is_empty(dir_));
    }
    EXPECT_FALSE(fs::exists("/nonexistent/linnox-trace-dir"));
}

TEST_F(WireTrace, LinesOfTwoWritingThreadsStayWhole)
{
    const fs::path file = dir_ / "threads.trace";
    constexpr int kWrites = 200;
    ASSERT_TRUE(InChild(file.c_str(), [] {
        if (Com_Open(kPort, 115200) != 1) return false;
        std::atomic<bool> ok{true};
        auto writer = [&ok](std::uint8_t value) {
            const std::uint8_t bytes[4] = {value, value, value, value};
            for (int i = 0; i < kWrites; ++i) {
                if (Com_Write(kPort, 4, bytes) != 1) ok = false;
            }
        };
        std::thread a(writer, 0xaa);
        std::thread b(writer, 0xbb);
        a.join();
        b.join();
        return Com_Close(kPort) != 0 && ok.load();
    }));
    const std::vector<TraceLine> lines = ReadTrace(file);
    ASSERT_EQ(lines.size(), 2u * kWrites);
    int aLines = 0;
    for (const TraceLine &line : lines) {
        EXPECT_EQ(line.direction, "write");
        EXPECT_TRUE(line.bytes == " aa aa aa aa" || line.bytes == " bb bb bb bb") << line.bytes;
        aLines += line.bytes == " aa aa aa aa";
    }
    EXPECT_EQ(aLines, kWrites);
}

TEST_F(WireTrace, FifoWithoutReaderLeavesTracingOffAndThePortWorking)
{
    // Opened blocking, the trace waited for a reader at the first Com_Open.
    const fs::path fifo = dir_ / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(InChild(fifo.c_str(), [this] { return ShortExchange(pty_); }));
}

TEST_F(WireTrace, ReaderThatStopsReadingLosesLinesNotThePort)
{
    // A reader that stops reading: the FIFO fills and every traced write
    // waited in write() under Com_Write. Now lines are dropped, and counted
    // in a note ahead of the next line that goes out once there is room.
    const fs::path fifo = dir_ / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(InChild(fifo.c_str(), [this, &fifo] {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (reader < 0 || filler < 0) return false;
        FillPipe(filler);
        if (!ShortExchange(pty_)) return false;  // two lines dropped
        DrainPipe(reader);
        const std::uint8_t out[] = {0x42};
        bool ok =
            Com_Open(kPort, 115200) == 1 && Com_Write(kPort, 1, out) == 1 && Com_Close(kPort) != 0;
        const std::string after = DrainPipe(reader);
        static const std::regex form(R"(\d{4}-\d\d-\d\dT[0-9:.]{15}Z trace dropped 2 lines\n)"
                                     R"(\d{4}-\d\d-\d\dT[0-9:.]{15}Z port 3 write 1: 42\n)");
        ok = ok && std::regex_match(after, form);
        if (!ok) std::fprintf(stderr, "after the drain: [%s]\n", after.c_str());
        return ok;
    }));
}

TEST_F(WireTrace, ReaderThatWentAwayCostsNoSignal)
{
    // LINNOX_TRACE=/dev/stdout | head: once head ended, the next traced
    // write raised SIGPIPE and ended the program mid-flash.
    const fs::path fifo = dir_ / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(InChild(fifo.c_str(), [this, &fifo] {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0) return false;
        const std::uint8_t out[] = {0x42};
        if (Com_Open(kPort, 115200) != 1 || Com_Write(kPort, 1, out) != 1) return false;
        ::close(reader);
        if (Com_Write(kPort, 1, out) != 1 || Com_Close(kPort) == 0) return false;
        if (pty_.read(2, 2000).size() != 2) return false;  // the two 42s
        if (!ShortExchange(pty_)) return false;
        // The process's handling of SIGPIPE is untouched, and none is left pending.
        struct sigaction action {};
        sigaction(SIGPIPE, nullptr, &action);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        return action.sa_handler == SIG_DFL && sigismember(&pending, SIGPIPE) == 0;
    }));
}

}  // namespace
