// linnox-ports and dunmere as a user runs them, with the port map in a
// temporary XDG_CONFIG_HOME and no LINNOX_COM<n> variable: the listing of a
// pty reached through a map line, --map editing the user's file, the
// loopback check against a pty that echoes, and a whole `dunmere -a -p 3`
// upgrade through a map line that names the simulator's by-id style link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "support/child_process.h"
#include "support/lbtsim_process.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileText;

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

int CountOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PortsTool : public ::testing::Test {
   protected:
    fs::path Config() const { return dir_.Path() / "config"; }
    fs::path MapFile() const { return Config() / "linnox" / "ports.conf"; }
    void WriteMap(const std::string &text) const
    {
        fs::create_directories(MapFile().parent_path());
        std::ofstream(MapFile()) << text;
    }
    // Runs program with args, standard output and error kept apart, in an
    // environment with the temporary XDG_CONFIG_HOME and no LINNOX_COM<n>.
    Output Run(const std::string &program, const std::vector<std::string> &args,
               double limitSeconds = 60) const
    {
        testsupport::ChildCommand command;
        command.argv = {program};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        command.environment = {"PATH=/usr/bin:/bin", "HOME=" + dir_.Path().string(),
                               "XDG_CONFIG_HOME=" + Config().string(), "QT_QPA_PLATFORM=offscreen"};
        command.directory = dir_.Path();
        command.in = testsupport::Stream::Null;
        command.out = testsupport::Stream::Capture;
        command.err = testsupport::Stream::Capture;
        const testsupport::RunResult run = testsupport::Run(command, limitSeconds);
        return {run.status, run.out, run.err};
    }

    // As Run, but as the unprivileged user 65534 when the test runs as root
    // (root reads a file of mode 000); the folder is made theirs.
    Output RunUnprivileged(const std::vector<std::string> &args) const
    {
        if (::geteuid() != 0) return Run(LINNOX_PORTS_BINARY, args);
        fs::permissions(dir_.Path(), fs::perms(0755));
        for (const auto &entry : fs::recursive_directory_iterator(Config())) {
            (void)::lchown(entry.path().c_str(), 65534, 65534);
        }
        (void)::lchown(Config().c_str(), 65534, 65534);
        std::vector<std::string> wrapped = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                            LINNOX_PORTS_BINARY};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return Run("/usr/bin/setpriv", wrapped);
    }

    testsupport::ScratchDir dir_{"linnox-ports"};
};

// Reads what the port sends and sends it straight back, like a cable with
// TX wired to RX.
class EchoPeer {
   public:
    explicit EchoPeer(const testsupport::PtyPair &pty)
        : thread_([this, fd = pty.master()] {
              while (!stop_) {
                  pollfd p{fd, POLLIN, 0};
                  if (::poll(&p, 1, 20) <= 0) continue;
                  unsigned char buffer[256];
                  const ssize_t n = ::read(fd, buffer, sizeof buffer);
                  if (n > 0) (void)!::write(fd, buffer, static_cast<std::size_t>(n));
              }
          })
    {
    }
    ~EchoPeer()
    {
        stop_ = true;
        thread_.join();
    }
    EchoPeer(const EchoPeer &) = delete;
    EchoPeer &operator=(const EchoPeer &) = delete;

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A pty reached through a by-id style link named in the map: listed with
// its path, where the mapping comes from and that it opens. The bad line
// before it is reported once and costs nothing else.
TEST_F(PortsTool, ListsPortMappedThroughMapFile)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const fs::path link = dir_.Path() / "usb-LBT_Sim_0001-if00-port0";
    fs::create_symlink(pty.slavePath(), link);
    WriteMap("# bench 4\nCOM2 " + link.string() + "\nCOM3=" + link.string() + "\n");
    const Output r = Run(LINNOX_PORTS_BINARY, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("COM3  " + link.string() + " (from " + MapFile().string() + "): present"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(CountOf(r.err, "linnox: port map"), 1) << r.err;
    EXPECT_NE(r.err.find(MapFile().string() + ":2: "), std::string::npos) << r.err;
}

TEST_F(PortsTool, MapWritesOrReplacesTheLineOfOnePort)
{
    struct Case {
        const char *name;
        std::string before;  // "" and no file
        std::vector<std::string> args;
        std::string after;
    };
    const Case cases[] = {
        {"new file", "", {"--map", "3", "/dev/ttyUSB4"}, "COM3=/dev/ttyUSB4\n"},
        {"replace, keep the rest",
         "# bench 4\nCOM1=/dev/ttyUSB0\n COM3 = /dev/old\nbad line\n",
         {"--map", "3", "/dev/ttyUSB4"},
         "# bench 4\nCOM1=/dev/ttyUSB0\nCOM3=/dev/ttyUSB4\nbad line\n"},
        {"append",
         "COM1=/dev/ttyUSB0\n",
         {"--map", "12", "/dev/ttyACM0"},
         "COM1=/dev/ttyUSB0\nCOM12=/dev/ttyACM0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Config());
        if (!c.before.empty()) WriteMap(c.before);
        const Output r = Run(LINNOX_PORTS_BINARY, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFileText(MapFile()), c.after);
    }
    // Refused: the file stays as it was.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--map", "33", "/dev/ttyUSB0"},
          std::vector<std::string>{"--map", "3"}, std::vector<std::string>{"--bogus"}}) {
        const Output r = Run(LINNOX_PORTS_BINARY, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: linnox-ports"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileText(MapFile()), "COM1=/dev/ttyUSB0\nCOM12=/dev/ttyACM0\n");
    }
}

// Listing looks at devices without opening them: opening a real UART or USB
// adapter raises DTR and RTS, which may reset the device attached.
TEST_F(PortsTool, ListingNeverOpensADevice)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    WriteMap("COM4=" + pty.slavePath() + "\n");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pty.slavePath().c_str(), IN_OPEN), 0);
    const Output r = Run(LINNOX_PORTS_BINARY, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("COM4  " + pty.slavePath() + " (from " + MapFile().string() + "): present"),
        std::string::npos)
        << r.out;
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    ::close(watch);
}

// A map that cannot be trusted or read whole is never rewritten from the part
// read, a DEVICE that would break the file is refused, and the file keeps
// its mode, its link and every other line; nothing planted beside it is
// written through.
TEST_F(PortsTool, MapIsWrittenTheSafeWay)
{
    struct Places {
        fs::path map;  // the user's port map
        fs::path dir;  // a folder beside its folder
    };
    struct Case {
        const char *name;
        std::function<void(const Places &)> plant;
        std::vector<std::string> args;
        int status;
        std::string complaint;  // in standard error; empty when it succeeds
        std::function<void(const Places &)> check;
    };
    const std::vector<std::string> map3 = {"--map", "3", "/dev/ttyUSB4"};
    auto unchanged = [](const Places &t) {
        EXPECT_EQ(ReadFileText(t.map), "# bench\nCOM1=/dev/ttyUSB0\n");
    };
    const Case cases[] = {
        {"device with a line end",
         nullptr,
         {"--map", "3", "/dev/ttyUSB0\nCOM1=/dev/ttyS0"},
         1,
         "the device name holds a control character",
         unchanged},
        {"device with a blank",
         nullptr,
         {"--map", "3", "/dev/tty USB0"},
         1,
         "the device name holds a blank",
         unchanged},
        {"device with a comment sign",
         nullptr,
         {"--map", "3", "/dev/ttyUSB0#x"},
         1,
         "holds '#'",
         unchanged},
        {"map that is a folder",
         [](const Places &t) {
             fs::remove(t.map);
             fs::create_directories(t.map);
         },
         map3, 1, "it is not a regular file; nothing written",
         [](const Places &t) { EXPECT_TRUE(fs::is_directory(t.map)); }},
        {"map writable by others", [](const Places &t) { fs::permissions(t.map, fs::perms(0666)); },
         map3, 1, "other users can write it; nothing written", unchanged},
        {"private map keeps its mode",
         [](const Places &t) { fs::permissions(t.map, fs::perms(0600)); }, map3, 0, "",
         [](const Places &t) {
             EXPECT_EQ(fs::status(t.map).permissions(), fs::perms(0600));
             EXPECT_EQ(ReadFileText(t.map), "# bench\nCOM1=/dev/ttyUSB0\nCOM3=/dev/ttyUSB4\n");
         }},
        {"link planted at the old temporary name",
         [](const Places &t) {
             std::ofstream(t.dir / "victim") << "keep";
             fs::create_symlink(t.dir / "victim", t.map.string() + ".new");
         },
         map3, 0, "",
         [](const Places &t) {
             EXPECT_EQ(ReadFileText(t.dir / "victim"), "keep");
             EXPECT_EQ(ReadFileText(t.map), "# bench\nCOM1=/dev/ttyUSB0\nCOM3=/dev/ttyUSB4\n");
         }},
        {"map that is a link: written through",
         [](const Places &t) {
             fs::rename(t.map, t.dir / "kept.conf");
             fs::create_symlink(t.dir / "kept.conf", t.map);
         },
         map3, 0, "",
         [](const Places &t) {
             EXPECT_TRUE(fs::is_symlink(t.map));
             EXPECT_EQ(ReadFileText(t.dir / "kept.conf"),
                       "# bench\nCOM1=/dev/ttyUSB0\nCOM3=/dev/ttyUSB4\n");
         }},
        {"map that is a dangling link",
         [](const Places &t) {
             fs::remove(t.map);
             fs::create_symlink(t.dir / "gone.conf", t.map);
         },
         map3, 1, "is a symbolic link that leads nowhere",
         [](const Places &t) { EXPECT_FALSE(fs::exists(t.dir / "gone.conf")); }},
    };
    const Places places{MapFile(), dir_.Path()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        fs::remove_all(Config(), error);
        fs::remove(dir_.Path() / "kept.conf", error);
        WriteMap("# bench\nCOM1=/dev/ttyUSB0\n");
        if (c.plant) c.plant(places);
        const Output r = Run(LINNOX_PORTS_BINARY, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (!c.complaint.empty()) {
            EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
        }
        c.check(places);
        for (const auto &entry : fs::directory_iterator(MapFile().parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("ports.conf.", 0) != 0 || name == "ports.conf.new")
                << "left behind: " << entry.path();
        }
    }
}

// Runs at once each keep the others' lines: read, change and rename are one
// step under a lock.
TEST_F(PortsTool, MapRunsAtOnceLoseNoLine)
{
    constexpr int kRuns = 15;
    WriteMap("# bench\n");
    std::vector<std::unique_ptr<testsupport::ChildProcess>> runs;
    for (int port = 1; port <= kRuns; ++port) {
        testsupport::ChildCommand command;
        command.argv = {LINNOX_PORTS_BINARY, "--map", std::to_string(port),
                        "/dev/ttyUSB" + std::to_string(port)};
        command.environment = {"PATH=/usr/bin:/bin", "HOME=" + dir_.Path().string(),
                               "XDG_CONFIG_HOME=" + Config().string()};
        command.out = command.err = testsupport::Stream::Null;
        runs.push_back(std::make_unique<testsupport::ChildProcess>(command));
    }
    for (auto &run : runs) EXPECT_EQ(run->Wait(60000), 0);
    const std::string map = ReadFileText(MapFile());
    for (int port = 1; port <= kRuns; ++port) {
        const std::string line =
            "COM" + std::to_string(port) + "=/dev/ttyUSB" + std::to_string(port) + "\n";
        EXPECT_NE(map.find(line), std::string::npos) << line << map;
    }
}

// A map its user may not read (mode 000): --map refuses to rewrite it from
// nothing, and the listing says the ports it may map are refused rather than
// sending them to /dev/ttyS<n-1>.
TEST_F(PortsTool, UnreadableMapIsReportedAndNeverReplaced)
{
    WriteMap("COM1=/dev/ttyUSB0\n");
    fs::permissions(MapFile(), fs::perms::none);
    const Output map = RunUnprivileged({"--map", "3", "/dev/ttyUSB4"});
    EXPECT_EQ(map.status, 1) << map.err;
    EXPECT_NE(map.err.find("cannot read " + MapFile().string() + ": Permission denied"),
              std::string::npos)
        << map.err;
    const Output list = RunUnprivileged({});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Other ports lead nowhere: " + MapFile().string() +
                            " cannot be read (Permission denied)\n"),
              std::string::npos)
        << list.out;
    EXPECT_EQ(list.out.find("/dev/ttyS0 (default)"), std::string::npos) << list.out;
    EXPECT_NE(list.err.find("linnox: port map " + MapFile().string() + ": cannot be read"),
              std::string::npos)
        << list.err;
    fs::permissions(MapFile(), fs::perms(0644));
    EXPECT_EQ(ReadFileText(MapFile()), "COM1=/dev/ttyUSB0\n");
}

// A pty whose far end echoes: every rate comes back whole. With nobody at
// the far end nothing comes back and the check fails. A pty has no modem
// lines, which the report says rather than calling them broken.
TEST_F(PortsTool, LoopbackReportsEachRate)
{
    struct Case {
        const char *name;
        bool echo;
        int status;
        const char *intact;
    };
    for (const Case &c : {Case{"echo", true, 0, "64 bytes sent, 64 back intact"},
                          Case{"silent", false, 1, "64 bytes sent, 0 back intact"}}) {
        SCOPED_TRACE(c.name);
        testsupport::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        WriteMap("COM5=" + pty.slavePath() + "\n");
        std::optional<EchoPeer> echo;
        if (c.echo) echo.emplace(pty);
        const Output r = Run(LINNOX_PORTS_BINARY, {"--loopback", "5"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(CountOf(r.out, c.intact), 8) << r.out;
        for (const char *rate : {"   9600 baud", " 115200 baud", " 921600 baud"}) {
            EXPECT_NE(r.out.find(rate), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("RTS -> CTS: not available on this device"), std::string::npos)
            << r.out;
    }
}

// A port that another program holds, by its flock or by the terminal's
// exclusive flag, is checked at no rate: also when the check runs as root,
// whom the exclusive flag does not keep out.
TEST_F(PortsTool, LoopbackLeavesAHeldPortAlone)
{
    struct Case {
        const char *name;
        int (*hold)(int fd);
    };
    for (const Case &c : {Case{"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }},
                          Case{"exclusive flag", [](int fd) { return ::ioctl(fd, TIOCEXCL); }}}) {
        SCOPED_TRACE(c.name);
        testsupport::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        const int held = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(c.hold(held), 0);
        WriteMap("COM5=" + pty.slavePath() + "\n");
        const Output r = Run(LINNOX_PORTS_BINARY, {"--loopback", "5"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(CountOf(r.out, "the port does not open at this rate (Com_Open: " +
                                     pty.slavePath() + ": Device or resource busy)"),
                  8)
            << r.out;
        (void)::ioctl(held, TIOCNXCL);
        ::close(held);
    }
}

// The whole point of the map: no environment variable, only the user's
// map naming the adapter's stable link, and `dunmere -a -p 3` upgrades the
// device. A malformed line before it is reported once on standard error.
TEST_F(PortsTool, DunmereUpgradesThroughPortMapLine)
{
#ifndef DUNMERE_BINARY
    GTEST_SKIP() << "built without the application";
#else
    const fs::path byId = dir_.Path() / "usb-LBT_Simulated_Transceiver_0001-if00-port0";
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--start-in-programmer"},
                                   dir_.Path() / "report.json", byId);
    ASSERT_TRUE(sim.Started());
    WriteMap("COM3 /dev/ttyUSB0\nCOM3=" + byId.string() + "\n");
    const Output r = Run(DUNMERE_BINARY, {"-a", "-p", "3"}, 240);
    sim.Stop();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Upgrade successful"), std::string::npos) << r.out;
    EXPECT_EQ(CountOf(r.err, "linnox: port map"), 1) << r.err;
    EXPECT_NE(r.err.find(MapFile().string() + ":1: "), std::string::npos) << r.err;
    const std::string log = ReadFileText(dir_.Path() / "log.txt");
    EXPECT_NE(log.find("-----[ Finished Programming ]-----"), std::string::npos) << log;
#endif
}

}  // namespace
