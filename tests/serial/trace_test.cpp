// The wire trace: with LINNOX_TRACE naming a file, every chunk read from or
// written to a port is appended as a timestamped hex line with the port
// number and direction; without it (or with it empty) nothing is written.
// The variable is read once per process at the first opening, so each case
// runs its exchange in a child process.

#include <gtest/gtest.h>
#include <linnox.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPort = 3;

// Runs body in a child with LINNOX_TRACE set to trace (unset when null);
// true when the child exits with 0.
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
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        char pattern[] = "/tmp/linnox-trace-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        ASSERT_TRUE(pty_.ok());
        pty_.mapTo(kPort);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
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

}  // namespace
