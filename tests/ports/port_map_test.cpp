// The port map files: what a line means, and which of the environment, the
// user's file, the machine's file and the default wins for a port.

#include "serial/port_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"

namespace {

using linnox::serial::ParsePortMap;
using linnox::serial::ParsePortMapLine;
using linnox::serial::PortMapLine;
using linnox::serial::PortMapping;
using linnox::serial::ResolvePort;

TEST(PortMapLine, EachFormOfLine)
{
    struct Case {
        const char *text;
        PortMapLine::Kind kind;
        int port;
        const char *path;
    };
    using K = PortMapLine::Kind;
    const Case cases[] = {
        {"", K::Blank, 0, ""},
        {"   \t", K::Blank, 0, ""},
        {"# COM3=/dev/ttyUSB0", K::Blank, 0, ""},
        {"COM3=/dev/serial/by-id/usb-FTDI_A12345-if00-port0", K::Mapping, 3,
         "/dev/serial/by-id/usb-FTDI_A12345-if00-port0"},
        {"  COM1 = /dev/ttyUSB0  \r", K::Mapping, 1, "/dev/ttyUSB0"},
        {"COM32=/dev/ttyACM0", K::Mapping, 32, "/dev/ttyACM0"},
        {"COM3 /dev/ttyUSB0", K::Malformed, 0, ""},
        {"COM0=/dev/ttyUSB0", K::Malformed, 0, ""},
        {"COM33=/dev/ttyUSB0", K::Malformed, 0, ""},
        {"COM3x=/dev/ttyUSB0", K::Malformed, 0, ""},
        {"com3=/dev/ttyUSB0", K::Malformed, 0, ""},
        {"COM=/dev/ttyUSB0", K::Malformed, 0, ""},
        {"COM3=", K::Malformed, 3, ""},
        {"COM3=ttyUSB0", K::Malformed, 3, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const PortMapLine line = ParsePortMapLine(c.text);
        EXPECT_EQ(line.kind, c.kind);
        if (c.kind == K::Mapping) {
            EXPECT_EQ(line.port, c.port);
            EXPECT_EQ(line.path, c.path);
        }
        EXPECT_EQ(line.why.empty(), c.kind != K::Malformed);
    }
}

// A bad line costs only itself: the lines after it still map, and the
// complaint names the file and line.
TEST(PortMapFile, MalformedLineIsSkippedAndNamed)
{
    std::istringstream text(
        "# production line 2\n"
        "COM1 /dev/ttyUSB9\n"
        "COM2=/dev/ttyUSB1\n"
        "COM2=/dev/ttyUSB7\n"
        "COM3=/dev/serial/by-id/usb-x\n");
    const auto map = ParsePortMap(text, "ports.conf");
    EXPECT_EQ(map.paths[1], "");
    EXPECT_EQ(map.paths[2], "/dev/ttyUSB1");
    EXPECT_EQ(map.paths[3], "/dev/serial/by-id/usb-x");
    ASSERT_EQ(map.complaints.size(), 2u);
    EXPECT_EQ(map.complaints[0].rfind("ports.conf:2: ", 0), 0u) << map.complaints[0];
    EXPECT_NE(map.complaints[0].find("COM1 /dev/ttyUSB9"), std::string::npos);
    EXPECT_EQ(map.complaints[1].rfind("ports.conf:4: ", 0), 0u) << map.complaints[1];
}

class ResolveTest : public ::testing::Test {
   protected:
    void SetUp() override
    {
        user_ = (dir_ / "user.conf").string();
        system_ = (dir_ / "system.conf").string();
        for (int port = 1; port <= 4; ++port)
            unsetenv(("LINNOX_COM" + std::to_string(port)).c_str());
    }
    void TearDown() override
    {
        for (int port = 1; port <= 4; ++port)
            unsetenv(("LINNOX_COM" + std::to_string(port)).c_str());
    }
    static void Write(const std::string &file, const std::string &text)
    {
        std::ofstream(file) << text;
    }

    testsupport::ScratchDir scratch_{"linnox-portmap"};
    const std::filesystem::path dir_ = scratch_.Path();
    std::string user_;
    std::string system_;
};

// Port 1: the environment beats both files; port 2: the user's file beats
// the machine's; port 3: only the machine's file; port 4: no rule at all.
TEST_F(ResolveTest, FirstRuleThatNamesThePortWins)
{
    Write(user_, "COM1=/dev/user1\nCOM2=/dev/user2\n");
    Write(system_, "COM1=/dev/sys1\nCOM2=/dev/sys2\nCOM3=/dev/sys3\n");
    setenv("LINNOX_COM1", "/dev/env1", 1);
    setenv("LINNOX_COM4", "", 1);  // empty: as if unset
    struct Case {
        int port;
        PortMapping::Source source;
        std::string path;
        std::string origin;
    };
    using S = PortMapping::Source;
    const Case cases[] = {
        {1, S::Environment, "/dev/env1", "LINNOX_COM1"},
        {2, S::MapFile, "/dev/user2", user_},
        {3, S::MapFile, "/dev/sys3", system_},
        {4, S::Default, "/dev/ttyS3", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        const PortMapping m = ResolvePort(c.port, {user_, system_}, false);
        EXPECT_EQ(m.source, c.source);
        EXPECT_EQ(m.path, c.path);
        EXPECT_EQ(m.origin, c.origin);
    }
}

TEST_F(ResolveTest, MissingFilesMapNothing)
{
    const PortMapping m = ResolvePort(2, {(dir_ / "none.conf").string()}, false);
    EXPECT_EQ(m.source, PortMapping::Source::Default);
    EXPECT_EQ(m.path, "/dev/ttyS1");
}

// XDG_CONFIG_HOME must be absolute to count; otherwise ~/.config.
TEST(UserPortMapFile, FollowsXdgConfigHome)
{
    const char *savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/op", 1);
    struct Case {
        const char *xdg;  // null: unset
        const char *file;
    };
    const Case cases[] = {
        {"/cfg", "/cfg/linnox/ports.conf"},
        {nullptr, "/home/op/.config/linnox/ports.conf"},
        {"", "/home/op/.config/linnox/ports.conf"},
        {"relative/cfg", "/home/op/.config/linnox/ports.conf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        if (c.xdg) {
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(linnox::serial::UserPortMapFile(), c.file);
        const auto files = linnox::serial::PortMapFiles();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[1], "/etc/linnox/ports.conf");
    }
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
}

}  // namespace
