// Why a port cannot be opened: the errno classification, the port-to-path
// mapping, and the diagnosis of real paths: missing, not permitted, not a
// terminal, and held by another process (named, with advice for the daemons
// that are known to grab serial adapters).

#include "port_diagnosis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "linnox.h"
#include "log_capture.h"
#include "ports/port_diagnosis.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "upg.h"

namespace {

namespace fs = std::filesystem;

using linnox::ports::PortDiagnosis;
using linnox::ports::PortProblem;
using testsupport::ScratchDir;

// A process called name that holds path open and locked, the way another
// serial program would (or open without a lock, as a forgotten terminal or a
// prober does); ended when this goes.
class Holder {
   public:
    Holder(const ScratchDir &dir, const std::string &name, const std::string &path,
           bool lock = true)
    {
        const fs::path program = dir.Path() / name;
        fs::copy_file(fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep", program,
                      fs::copy_options::overwrite_existing);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Holds only its own device, none of the test's descriptors.
            ::close_range(3, ~0u, 0);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) ::_exit(126);
            ::execl(program.c_str(), name.c_str(), "60", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Once the new program runs, the lock taken before it is in place.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
            std::string seen;
            if (std::getline(comm, seen) && seen == name) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Holder()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

   private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(PortDiagnosis, ClassifiesOpenErrors)
{
    const struct {
        int error;
        PortProblem problem;
    } cases[] = {
        {ENOENT, PortProblem::Missing},      {ENXIO, PortProblem::Missing},
        {ENODEV, PortProblem::Missing},      {ENOTDIR, PortProblem::Missing},
        {EACCES, PortProblem::NoPermission}, {EPERM, PortProblem::NoPermission},
        {EBUSY, PortProblem::Held},          {EIO, PortProblem::Other},
        {EINVAL, PortProblem::Other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(linnox::ports::ClassifyOpenError(c.error), c.problem);
    }
}

TEST(PortDiagnosis, PathFollowsThePortMapping)
{
    setenv("LINNOX_COM4", "/dev/ttyUSB7", 1);
    setenv("LINNOX_COM5", "", 1);
    unsetenv("LINNOX_COM6");
    EXPECT_EQ(Upg_PortPath(4), "/dev/ttyUSB7");
    EXPECT_EQ(Upg_PortPath(5), "/dev/ttyS4");
    EXPECT_EQ(Upg_PortPath(6), "/dev/ttyS5");
    EXPECT_EQ(Upg_PortPath(32), "/dev/ttyS31");
    EXPECT_NE(Upg_DescribePortProblem(33).find("only ports 1 to 32"), std::string::npos);
}

TEST(PortDiagnosis, NamesPathAndReason)
{
    ScratchDir dir{"port-diag"};
    testsupport::PtyPair free;
    testsupport::PtyPair heldByModemManager;
    testsupport::PtyPair heldByBrltty;
    testsupport::PtyPair heldByOther;
    ASSERT_TRUE(free.ok() && heldByModemManager.ok() && heldByBrltty.ok() && heldByOther.ok());
    Holder modemManager(dir, "ModemManager", heldByModemManager.slavePath());
    Holder brltty(dir, "brltty", heldByBrltty.slavePath());
    Holder other(dir, "minicom", heldByOther.slavePath());
    ASSERT_TRUE(modemManager.ready() && brltty.ready() && other.ready());
    const fs::path plainFile = dir.Path() / "not-a-tty";
    std::ofstream(plainFile) << "x";
    const fs::path socketFile = dir.Path() / "sock";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    const struct {
        const char *name;
        std::string path;
        PortProblem problem;
        pid_t holder;
        std::string says;
    } cases[] = {
        {"missing", "/nonexistent/ttyUSB9", PortProblem::Missing, 0, "the device does not exist"},
        {"dangling link into /dev", (dir.Path() / "gone").string(), PortProblem::Missing, 0,
         "the device does not exist"},
        {"not a terminal", plainFile.string(), PortProblem::NotSerial, 0, "not a serial device"},
        // Was "the device does not exist" (ENXIO).
        {"unix socket", socketFile.string(), PortProblem::NotSerial, 0, "not a serial device"},
        {"free (this process's own opening does not count)", free.slavePath(),
         PortProblem::OpensNow, 0, "it opens now"},
        {"ModemManager", heldByModemManager.slavePath(), PortProblem::Held, modemManager.pid(),
         "(ModemManager); ModemManager probes devices that answer AT commands"},
        {"brltty", heldByBrltty.slavePath(), PortProblem::Held, brltty.pid(),
         "(brltty); brltty (braille display daemon) grabs"},
        {"another program", heldByOther.slavePath(), PortProblem::Held, other.pid(),
         "(minicom); close that program"},
    };
    fs::create_symlink("/dev/ttyUSB-none", dir.Path() / "gone");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PortDiagnosis d = linnox::ports::DiagnosePort(c.path);
        EXPECT_EQ(d.problem, c.problem);
        EXPECT_EQ(d.holderPid, c.holder);
        const std::string line = linnox::ports::DescribePortProblem(9, d);
        EXPECT_EQ(line.rfind("COM9 is " + c.path + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        if (c.holder != 0) {
            EXPECT_NE(line.find("held by process " + std::to_string(c.holder)), std::string::npos)
                << line;
        }
    }
    ::close(listening);
}

// A pty of another devpts instance (a chroot or container sharing /proc)
// has the same device number as one of ours: its holder is not ours.
TEST(PortDiagnosis, PtyOfAnotherDevptsInstanceIsNotTheHolder)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a devpts instance needs root";
    ScratchDir dir{"port-diag"};
    testsupport::PtyPair ours;
    ASSERT_TRUE(ours.ok());
    struct stat oursStat {};
    ASSERT_EQ(::stat(ours.slavePath().c_str(), &oursStat), 0);
    const unsigned number = minor(oursStat.st_rdev) + 256 * (major(oursStat.st_rdev) - 136);
    const fs::path program = dir.Path() / "otherpts";
    fs::copy_file("/bin/sleep", program);
    const fs::path mount = dir.Path() / "pts";
    fs::create_directory(mount);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own mount namespace and devpts instance, holding the pty there
        // whose number is that of ours.
        // None of the test's descriptors (our pty among them), only the pipe.
        constexpr int kReadyFd = 100;
        ::dup2(ready[1], kReadyFd);
        ::close_range(3, kReadyFd - 1, 0);
        ::close_range(kReadyFd + 1, ~0u, 0);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("devpts", mount.c_str(), "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
            ::_exit(125);
        }
        int slave = -1;
        for (unsigned k = 0; k <= number; ++k) {
            const int master = ::open((mount / "ptmx").c_str(), O_RDWR | O_NOCTTY);
            if (master < 0 || ::unlockpt(master) != 0) ::_exit(124);
            if (k == number) slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
        }
        if (slave < 0) ::_exit(123);
        (void)!::write(kReadyFd, "r", 1);
        ::execl(program.c_str(), "otherpts", "60", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (started) {
        // Once the new program runs, its descriptors are in place.
        for (int i = 0; i < 500; ++i) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string seen;
            if (std::getline(comm, seen) && seen == "otherpts") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string name;
        EXPECT_EQ(linnox::ports::FindPortHolder(ours.slavePath(), &name), 0) << name;
        // It does hold a pty with our pty's device number.
        int sameNumber = 0;
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto &entry : fs::directory_iterator(fds)) {
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == oursStat.st_rdev) {
                ++sameNumber;
            }
        }
        EXPECT_EQ(sameNumber, 1);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << "the other devpts instance could not be set up (status "
                         << WEXITSTATUS(status) << ")";
}

TEST(PortDiagnosis, PermissionDeniedPointsToTheDialoutGroup)
{
    // A device only its owner may open, tried by another user (when this
    // runs as root, a child drops to nobody first).
    ScratchDir dir{"port-diag"};
    const fs::path device = dir.Path() / "ttyS-private";
    std::ofstream(device) << "x";
    ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const PortDiagnosis d = linnox::ports::DiagnosePort(device.string());
        const std::string line = linnox::ports::DescribePortProblem(2, d);
        const bool ok = d.problem == PortProblem::NoPermission && d.error == EACCES &&
                        line.find("permission denied; add the user to the dialout group") !=
                            std::string::npos &&
                        line.rfind("COM2 is " + device.string() + ": ", 0) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string gLog;

void AppendToLog(std::string text)
{
    gLog += text;
}

TEST(PortDiagnosis, FailedCheckLogsTheReasonAfterItsLine)
{
    ScratchDir dir{"port-diag"};
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(7);
    setenv("LINNOX_COM8", "/nonexistent/ttyACM3", 1);
    Holder modemManager(dir, "ModemManager", pty.slavePath());
    ASSERT_TRUE(modemManager.ready());
    const struct {
        std::uint8_t port;
        std::string reason;
    } cases[] = {
        {7, pty.slavePath() + ": held by process " + std::to_string(modemManager.pid()) +
                " (ModemManager); ModemManager probes"},
        {8, "/nonexistent/ttyACM3: the device does not exist"},
    };
    for (const auto &c : cases) {
        for (const int useDpl : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.port) + (useDpl ? " dpl" : " direct"));
            gLog.clear();
            Upg_SetLogSink(&logcapture::Sink<&AppendToLog>);
            EXPECT_EQ(Upg_CheckConnection(useDpl, c.port, 115200), UpgResult::PortOpenFailed);
            const std::string first = "*** Can't open COM port ***\r\n";
            EXPECT_EQ(gLog.rfind(first + "COM" + std::to_string(c.port) + " is " + c.reason, 0), 0u)
                << gLog;
            EXPECT_EQ(gLog.substr(gLog.size() - 2), "\r\n");
            EXPECT_EQ(std::count(gLog.begin(), gLog.end(), '\n'), 2) << gLog;
        }
    }
}

// The reason comes from Linnox's own failed opening, not from a second look
// that may find something else: an adapter that appears a moment later is
// still reported as missing when the opening did not find it.
TEST(PortDiagnosis, StartsFromTheReasonLinnoxKeptForTheOpening)
{
    ScratchDir dir{"port-diag"};
    const std::string path = (dir.Path() / "ttyUSB9").string();
    setenv("LINNOX_COM9", path.c_str(), 1);
    ASSERT_EQ(Com_Open(9, 9600), 0);
    std::ofstream(path) << "appeared after the opening";
    EXPECT_NE(Upg_DescribePortProblem(9).find(path + ": the device does not exist"),
              std::string::npos)
        << Upg_DescribePortProblem(9);
    unsetenv("LINNOX_COM9");
}

// Another program reading the port without a lock (a forgotten terminal, a
// modem prober) lets the port open and takes the device's answers: the
// check that got none names it after its failure line.
TEST(PortDiagnosis, CheckWithoutAnswerNamesAnUnlockedReader)
{
    ScratchDir dir{"port-diag"};
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(7);
    Holder terminal(dir, "minicom", pty.slavePath(), false);
    ASSERT_TRUE(terminal.ready());
    gLog.clear();
    Upg_SetLogSink(&logcapture::Sink<&AppendToLog>);
    EXPECT_EQ(Upg_CheckConnection(0, 7, 115200), UpgResult::NoAnswer);
    const std::string line = "COM7 is " + pty.slavePath() +
                             ": also open in another program, which may take the device's "
                             "answers: process " +
                             std::to_string(terminal.pid()) + " (minicom); close that program";
    EXPECT_NE(gLog.find("*** Couldn't find baud rate ***\r\n" + line + "\r\n"), std::string::npos)
        << gLog;
    EXPECT_EQ(Upg_State().portProblem, line);
}

}  // namespace
