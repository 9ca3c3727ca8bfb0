// The port map files: what a line means, and which of the environment, the
// user's file, the machine's file and the default wins for a port.

#include "ports/port_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"

namespace {

using linnox::ports::ParsePortMap;
using linnox::ports::ParsePortMapLine;
using linnox::ports::PortMapLine;
using linnox::ports::PortMapping;
using linnox::ports::ResolvePort;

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

// A user's map that is there but cannot be read (a folder, a dangling link,
// a FIFO, a device, a huge file) is reported with its reason, and the ports
// it may map lead nowhere instead of to /dev/ttyS<n-1>; the machine's map is
// not consulted past it. None of them blocks or is read without end.
TEST_F(ResolveTest, MapThatCannotBeReadRefusesThePortsItMayMap)
{
    namespace fs = std::filesystem;
    struct Case {
        const char *name;
        void (*plant)(const std::string &file);
        const char *why;
    };
    const Case cases[] = {
        {"folder", [](const std::string &f) { fs::create_directory(f); },
         "it is not a regular file"},
        {"dangling link", [](const std::string &f) { fs::create_symlink(f + ".gone", f); },
         "No such file or directory"},
        {"FIFO without a writer", [](const std::string &f) { ::mkfifo(f.c_str(), 0600); },
         "it is not a regular file"},
        {"link to /dev/zero", [](const std::string &f) { fs::create_symlink("/dev/zero", f); },
         "it is not a regular file"},
        {"huge file",
         [](const std::string &f) {
             std::ofstream(f) << std::string(linnox::ports::kMaxPortMapBytes, '#') << "\n";
         },
         "it is larger than 65536 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        fs::remove_all(user_, error);
        c.plant(user_);
        Write(system_, "COM2=/dev/sys2\n");
        const auto map = linnox::ports::ReadPortMap(user_);
        EXPECT_EQ(map.unreadable, c.why);
        ASSERT_EQ(map.complaints.size(), 1u);
        EXPECT_EQ(map.complaints[0], user_ + ": cannot be read: " + c.why +
                                         "; the ports it may map are refused until it can");
        for (const int port : {1, 2}) {
            const PortMapping m = ResolvePort(port, {user_, system_}, false);
            EXPECT_EQ(m.source, PortMapping::Source::Unreadable);
            EXPECT_EQ(m.path, "");
            EXPECT_EQ(m.origin, user_);
        }
        setenv("LINNOX_COM1", "/dev/env1", 1);  // the environment still counts
        EXPECT_EQ(ResolvePort(1, {user_, system_}, false).path, "/dev/env1");
        unsetenv("LINNOX_COM1");
    }
}

// A map another user owns or can write might send a port to any device: it
// is ignored (and said so), as if it were not there.
TEST_F(ResolveTest, MapAnotherUserControlsIsIgnored)
{
    namespace fs = std::filesystem;
    Write(user_, "COM2=/dev/planted\n");
    Write(system_, "COM2=/dev/sys2\n");
    struct Case {
        const char *name;
        fs::perms perms;
        uid_t owner;  // -1: the test's own user
        const char *why;
    };
    std::vector<Case> cases = {
        {"writable by others", fs::perms(0646), static_cast<uid_t>(-1), "other users can write it"},
        {"writable by the group", fs::perms(0664), static_cast<uid_t>(-1),
         "other users can write it"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"owned by another user", fs::perms(0644), 65534,
                         "it belongs to another user (uid 65534)"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(user_, c.perms);
        ASSERT_EQ(::chown(user_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        const auto map = linnox::ports::ReadPortMap(user_);
        EXPECT_TRUE(map.unreadable.empty());
        ASSERT_EQ(map.complaints.size(), 1u);
        EXPECT_EQ(map.complaints[0], user_ + ": ignored: " + c.why);
        const PortMapping m = ResolvePort(2, {user_, system_}, false);
        EXPECT_EQ(m.path, "/dev/sys2");
        ASSERT_EQ(::chown(user_.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    }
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
        EXPECT_EQ(linnox::ports::UserPortMapFile(), c.file);
        const auto files = linnox::ports::PortMapFiles();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[1], "/etc/linnox/ports.conf");
    }
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
}

}  // namespace
