/*
 * Runs a real Simulator and talks to it through its pseudo-terminal slave, opened raw at a chosen
 * baud rate the way a host opens a serial port. HostPort does non-blocking writes and timed reads
 * and reports a hang-up. AwaitReport polls Simulator::Report until a condition holds. Each test
 * starts a simulator, exercises one behaviour (the AT baud gate, reopening, hang-up, the symlink
 * and flash dump, pacing in both directions, DPL messages), then checks the Report or the timing.
 */
#include "simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_host.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The host's end: the slave opened and configured as a serial port would be.
class HostPort {
   public:
    // On open failure fd_ stays -1 and ok() is false. The termios calls' results are not checked.
    // Raw mode keeps the terminal layer from altering bytes, and the speed is set so the simulator
    // can see the host's chosen baud rate.
    HostPort(const std::string &path, speed_t speed)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~HostPort() { close(); }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Because the descriptor is non-blocking, a write that takes nothing waits up to 100 ms for
    // room and then tries again until every byte is out.
    void write(const Bytes &b) const
    {
        std::size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    void write(const std::string &s) const { write(Bytes(s.begin(), s.end())); }
    // Reads until `count` bytes came, or `ms` passed, or the line went away.
    Bytes read(std::size_t count, int ms, bool *hungUp = nullptr) const
    {
        Bytes out;
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        // Each round waits up to 10 ms for input. A zero-byte read, EIO, or POLLHUP is treated as
        // the far end having gone away. Any other failed read, such as EAGAIN, just loops until
        // the deadline.
        while (out.size() < count && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 10);
            std::uint8_t buf[512];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                out.insert(out.end(), buf, buf + n);
            else if ((n == 0 || (n < 0 && errno == EIO)) || (p.revents & POLLHUP)) {
                if (hungUp) *hungUp = true;
                break;
            }
        }
        return out;
    }

   private:
    int fd_ = -1;
};

std::string Str(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

TEST(Simulator, AtBaudGateFollowsTheHostsLineSettings)
{
    lbtsim::Options o;
    o.atBaud = 38400;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    struct Case {
        speed_t speed;
        bool answers;
    };
    // Only the host setting that matches atBaud gets an OK. The wait is shortened to 400 ms where
    // no answer is expected.
    const Case cases[] = {{B19200, false}, {B115200, false}, {B38400, true}, {B9600, false}};
    for (const auto &c : cases) {
        HostPort host(sim.SlavePath(), c.speed);
        ASSERT_TRUE(host.ok());
        host.write("AT\r");
        std::string answer = Str(host.read(9, c.answers ? 3000 : 400));
        EXPECT_EQ(answer.find("OK") != std::string::npos, c.answers) << c.speed << " " << answer;
    }
    // Only the single AT at 38400 is logged. The three "AT\r" sends at the wrong speeds account
    // for 3 x 3 = 9 bytes at the wrong baud.
    lbtsim::Report r = sim.Finish();
    EXPECT_EQ(r.atCommands, std::vector<std::string>{"AT"});
    EXPECT_EQ(r.bytesAtWrongBaud, 9u);
}

TEST(Simulator, SurvivesTheHostReopeningThePortManyTimes)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // Each round opens, pings and closes the port, so the simulator must cope with the slave being
    // closed 40 times.
    for (int k = 0; k < 40; ++k) {
        HostPort host(sim.SlavePath(), B115200);
        ASSERT_TRUE(host.ok()) << k;
        host.write(Bytes{prg::kCmdPing});
        ASSERT_EQ(host.read(1, 3000), Bytes{prg::kCmdPing}) << "round " << k;
    }
    // A gap with the port closed: the thread must keep going.
    std::this_thread::sleep_for(100ms);
    HostPort host(sim.SlavePath(), B115200);
    host.write(simtest::Command(prg::kCmdGetId));
    EXPECT_EQ(host.read(9, 3000).size(), 9u);
    EXPECT_TRUE(sim.Running());
    // Forty PINGs plus the GET_ID make 41 commands.
    EXPECT_EQ(sim.Finish().commands.size(), 41u);
}

TEST(Simulator, HangsUpAfterTheGivenByteCount)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.hangupAfter = 3;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // With hangupAfter 3, the two PINGs are echoed. The third byte sent afterwards ends the line,
    // which read reports through hungUp.
    HostPort host(sim.SlavePath(), B115200);
    host.write(Bytes{prg::kCmdPing, prg::kCmdPing});
    EXPECT_EQ(host.read(2, 3000), (Bytes{prg::kCmdPing, prg::kCmdPing}));
    host.write(Bytes{prg::kCmdPing});
    bool hungUp = false;
    host.read(100, 3000, &hungUp);
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(sim.WaitEnded(3000ms));
    EXPECT_TRUE(sim.Finish().hungUp);
}

TEST(Simulator, SymlinkAndFlashDump)
{
    const testsupport::ScratchDir scratch("lbtsim-test");
    const std::string dir = scratch.Path().string();
    lbtsim::Options o;
    o.symlinkPath = dir + "/lbtsim_test_link";
    o.dumpPath = dir + "/lbtsim_test_dump.bin";
    o.flashFill = 0x5A;
    ::unlink(o.symlinkPath.c_str());
    {
        lbtsim::Simulator sim(o);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        // readlink does not add a terminator, so the buffer starts zeroed and one byte is left
        // free.
        char target[256] = {};
        ASSERT_GT(::readlink(o.symlinkPath.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), sim.SlavePath());
        lbtsim::Report r = sim.Finish(&error);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(r.flashDump, o.dumpPath);
    }
    // The Simulator has been destroyed by this point, so the link must be gone while the dump
    // stays behind at 8 MiB.
    struct stat st {};
    EXPECT_NE(::lstat(o.symlinkPath.c_str(), &st), 0) << "link removed at the end";
    ASSERT_EQ(::stat(o.dumpPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8 * 1024 * 1024);
    ::unlink(o.dumpPath.c_str());

    // A path that is a plain file is not replaced.
    lbtsim::Options clash;
    // An existing regular file at the link path makes Start fail instead of being overwritten.
    clash.symlinkPath = dir + "/lbtsim_test_file";
    {
        FILE *f = std::fopen(clash.symlinkPath.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    lbtsim::Simulator sim(clash);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    ::unlink(clash.symlinkPath.c_str());
}

TEST(Simulator, PacingHoldsBytesToTheHostsBaudRate)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.pacing = true;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    HostPort host(sim.SlavePath(), B9600);
    // 1 + 16 + 143 * 8 = 1161 bytes in and 9 out: about 1.2 s of wire time.
    Bytes data(1000, 0x42);
    auto start = Clock::now();
    host.write(simtest::WriteBuff(0, data));
    simtest::Answer a = simtest::ParseAnswer(host.read(9, 6000), prg::kCmdWriteBuff);
    auto elapsed = Clock::now() - start;
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value32(), lbtsim::Checksum(data));
    // At 9600 baud about 960 bytes pass per second, so 1170 bytes need roughly 1.2 s. The 900 ms
    // floor leaves room for timing slack.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LE(elapsed, 6000ms);
}

// Waits until the report shows what `done` looks for.
template <typename Done>
lbtsim::Report AwaitReport(lbtsim::Simulator &sim, std::chrono::milliseconds limit, Done done)
{
    // The report is polled every 10 ms until done accepts it or the limit passes. The last report
    // is returned either way, so a timeout shows up in the caller's EXPECTs.
    const auto end = Clock::now() + limit;
    lbtsim::Report r = sim.Report();
    while (!done(r) && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        r = sim.Report();
    }
    return r;
}

// A host that writes its last command and closes the port at once (as a
// whole run does with BOOT): the bytes were sent, so the device gets them.
TEST(Simulator, PacedBytesSentBeforeTheHostClosesStillArrive)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.transport = lbtsim::Transport::Direct;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    {
        HostPort host(sim.SlavePath(), B9600);
        ASSERT_TRUE(host.ok());
        Bytes last(40, prg::kCmdPing);  // about 40 ms of wire time before BOOT
        const Bytes boot = simtest::Command(prg::kCmdBoot);
        last.insert(last.end(), boot.begin(), boot.end());
        host.write(last);
    }
    const lbtsim::Report r =
        AwaitReport(sim, 5000ms, [](const lbtsim::Report &x) { return x.boots > 0; });
    EXPECT_EQ(r.boots, 1u);
    // Forty PINGs plus BOOT make 41 commands, and the simulator keeps running after the boot.
    EXPECT_EQ(r.commands.size(), 41u);
    EXPECT_TRUE(sim.Running());
}

// The device takes the host's bytes at the line rate, however fast the host
// hands them to its port: 500 PINGs at 9600 baud take 0.52 s.
TEST(Simulator, PacedHostBytesArriveAtTheLineRate)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.transport = lbtsim::Transport::Direct;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    HostPort host(sim.SlavePath(), B9600);
    ASSERT_TRUE(host.ok());
    const auto start = std::chrono::steady_clock::now();
    host.write(Bytes(500, prg::kCmdPing));
    std::this_thread::sleep_for(200ms);
    // At most one PING per 1.04 ms since the write (plus a few for the clock
    // reads), however late the look comes on a busy machine.
    const std::size_t seen = sim.Report().commands.size();
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    // 9600 baud is 0.96 bytes per millisecond. The count is taken before the elapsed time is read,
    // so the bound can only be generous. The extra 20 covers the "few" allowed for clock reads.
    EXPECT_LE(seen, static_cast<std::size_t>(elapsedMs * 0.96) + 20);
    const lbtsim::Report r =
        AwaitReport(sim, 5000ms, [](const lbtsim::Report &x) { return x.commands.size() >= 500; });
    EXPECT_EQ(r.commands.size(), 500u);
}

// The device's own bytes leave no faster than the line rate either: a
// 255-byte frame at 9600 baud takes 266 ms from its first byte to its last.
TEST(Simulator, PacedDeviceBytesTakeTheirWireTime)
{
    lbtsim::Options o;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    HostPort host(sim.SlavePath(), B9600);
    ASSERT_TRUE(host.ok());
    std::this_thread::sleep_for(100ms);  // the line settings are seen
    // Outside programmer mode the message goes out as a DPL frame. A type byte, a length byte, 251
    // payload bytes, a checksum byte and 0x03 make 255 bytes.
    sim.SendMessage({0x07, Bytes(251, 0x55)});
    Bytes first = host.read(1, 3000);
    ASSERT_FALSE(first.empty());
    const auto start = Clock::now();
    Bytes rest = host.read(255 - first.size(), 3000);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(first.size() + rest.size(), 255u);
    // After the first byte, 254 bytes remain, about 265 ms at 1.04 ms each. The 230 ms floor
    // leaves slack.
    EXPECT_GE(elapsed, 230ms);
}

TEST(Simulator, MessagesFromTheTestGoOutOnDpl)
{
    lbtsim::Options o;
    lbtsim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    HostPort host(sim.SlavePath(), B115200);
    sim.SendMessage({0x07, {'h', 'i'}});
    Bytes frame = host.read(6, 3000);
    EXPECT_EQ(frame, (Bytes{0x07, 0x02, 'h', 'i',
                            static_cast<std::uint8_t>(0x07 ^ 0x02 ^ 'h' ^ 'i'), 0x03}));
    // The message is counted as sent only once the host answers 0x06. The loop waits up to 3 s for
    // that count to appear.
    host.write(Bytes{0x06});
    for (int i = 0; i < 300 && sim.Report().dpl.messagesSent == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sim.Report().dpl.messagesSent, 1u);
}

}  // namespace
