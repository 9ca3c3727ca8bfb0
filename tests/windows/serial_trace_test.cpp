// LINNOX_TRACE on Windows, through linnox.dll, against a far end that sends
// back every byte (port_peer.py --echo) on the COM port named by
// LINNOX_TEST_PORT: each chunk written to or read from the port is appended
// to the trace file as one timed line of hex, after what the file held.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linnox.h"

namespace {

namespace fs = std::filesystem;

std::uint8_t TestPort()
{
    const char *port = std::getenv("LINNOX_TEST_PORT");
    return port != nullptr ? static_cast<std::uint8_t>(std::atoi(port)) : 0;
}

// The trace file, named in LINNOX_TRACE before anything opens a port (the
// first opening reads it), with a line of its own already in it.
const fs::path &TraceFile()
{
    static const fs::path file = [] {
        const fs::path path =
            fs::temp_directory_path() / ("linnox-trace-" + std::to_string(GetCurrentProcessId()));
        std::ofstream(path) << "kept\n";
        _putenv_s("LINNOX_TRACE", path.string().c_str());
        return path;
    }();
    return file;
}
const fs::path &gTraceFile = TraceFile();

std::vector<std::string> Lines(const fs::path &file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(WireTrace, ChunksWrittenAndReadAreAppendedAsTimedHexLines)
{
    const std::uint8_t port = TestPort();
    ASSERT_NE(port, 0) << "LINNOX_TEST_PORT names the port with the echoing far end";
    ASSERT_EQ(Com_Open(port, 115200), 1);
    const std::uint8_t sent[] = {0x61, 0x00, 0xff};
    ASSERT_EQ(Com_Write(port, sizeof sent, sent), 1);
    std::uint8_t got[sizeof sent] = {};
    Com_SetReadTimeout(port, 5000);
    ASSERT_EQ(Com_Read(port, sizeof got, got), 1);
    Com_Close(port);

    const std::vector<std::string> lines = Lines(gTraceFile);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kept");
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z port (\d+) (read|write) (\d+):((?: [0-9a-f]{2})+))");
    std::string written;
    std::string read;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
        EXPECT_EQ(std::stoi(m[1]), port);
        EXPECT_EQ(std::stoul(m[3]) * 3, m[4].length()) << lines[i];
        (m[2] == "write" ? written : read) += m[4];
    }
    EXPECT_EQ(written, " 61 00 ff");
    EXPECT_EQ(read, " 61 00 ff");
    std::error_code ignored;
    fs::remove(gTraceFile, ignored);
}

}  // namespace
