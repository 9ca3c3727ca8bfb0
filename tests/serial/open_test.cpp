// Opening: exclusivity, line settings and baud rates as the device sees
// them, and the devices that cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "line_probe.h"
#include "linnox.h"
#include "support/pty_pair.h"

namespace {

using testsupport::PtyPair;

TEST(SerialOpen, SecondOpeningOfAnOpenPortFailsAndLeavesTheFirstWorking)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(3);
    ASSERT_EQ(Com_Open(3, 115200), 1);
    EXPECT_EQ(Com_Open(3, 9600), 0);
    EXPECT_EQ(serialtest::ProbeLine(pty.master())->outputSpeed, 115200u);
    const uint8_t ping = 0x80;
    EXPECT_EQ(Com_Write(3, 1, &ping), 1);
    EXPECT_EQ(pty.read(1, 1000), std::vector<uint8_t>{0x80});
    EXPECT_NE(Com_Close(3), 0);
}

TEST(SerialOpen, TheDeviceIsExclusiveToOnePort)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(3);
    pty.mapTo(4);
    ASSERT_EQ(Com_Open(3, 115200), 1);
    EXPECT_EQ(Com_Open(4, 115200), 0);
    EXPECT_NE(Com_Close(3), 0);
    EXPECT_EQ(Com_Open(4, 115200), 1) << "closing released the device";
    EXPECT_NE(Com_Close(4), 0);
}

TEST(SerialOpen, AnotherProcessCannotOpenTheDevice)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(3);
    ASSERT_EQ(Com_Open(3, 115200), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Com_Open(3, 115200) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child opened a device held here";
    EXPECT_NE(Com_Close(3), 0);
}

// A terminal another program made exclusive is held, though root could open
// it: the opening fails as it does for any other user, until that program
// lets go.
TEST(SerialOpen, ATerminalMadeExclusiveElsewhereDoesNotOpen)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(3);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        const char done = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        char go = 0;
        (void)!::read(release[0], &go, 1);
        (void)::ioctl(fd, TIOCNXCL);
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ASSERT_EQ(done, 'y');
    EXPECT_EQ(Com_Open(3, 115200), 0);
    Linnox_Failure why{};
    ASSERT_EQ(Linnox_GetLastFailure(3, &why), 1);
    EXPECT_EQ(why.code, EBUSY) << why.text;
    ASSERT_EQ(::write(release[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    ASSERT_EQ(Com_Open(3, 115200), 1) << "the port opens once the other program lets go";
    EXPECT_NE(Com_Close(3), 0);
}

TEST(SerialOpen, AnyBaudRateReachesTheDevice)
{
    for (uint32_t baud : {9600u, 115200u, 250000u, 31337u, 921600u, 3000000u}) {
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        pty.mapTo(6);
        ASSERT_EQ(Com_Open(6, baud), 1) << baud;
        auto line = serialtest::ProbeLine(pty.master());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->outputSpeed, baud);
        EXPECT_NE(Com_Close(6), 0);
    }
}

// The line is made raw whatever state another program left it in; the stop
// bits stay as they were.
TEST(SerialOpen, OpeningMakesTheLineRawAndKeepsStopBits)
{
    for (bool twoStopBits : {true, false}) {
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(serialtest::MakeCooked(pty.master(), twoStopBits));
        pty.mapTo(6);
        ASSERT_EQ(Com_Open(6, 57600), 1);
        auto line = serialtest::ProbeLine(pty.master());
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->eightBits);
        EXPECT_FALSE(line->parity);
        EXPECT_FALSE(line->hardwareFlow);
        EXPECT_FALSE(line->softwareFlow);
        EXPECT_FALSE(line->canonical);
        EXPECT_FALSE(line->echo);
        EXPECT_FALSE(line->outputProcessing);
        EXPECT_EQ(line->twoStopBits, twoStopBits);
        EXPECT_NE(Com_Close(6), 0);
    }
}

TEST(SerialOpen, EveryByteValuePassesUntouched)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(serialtest::MakeCooked(pty.master(), false));
    pty.mapTo(6);
    ASSERT_EQ(Com_Open(6, 115200), 1);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(Com_Write(6, 256, all.data()), 1);
    EXPECT_EQ(pty.read(256, 2000), all);
    ASSERT_TRUE(pty.writeAll(all));
    std::vector<uint8_t> in(256);
    ASSERT_EQ(Com_Read(6, 256, in.data()), 1);
    EXPECT_EQ(in, all);
    EXPECT_NE(Com_Close(6), 0);
}

// Bytes that came in before the opening (say, a late answer meant for an
// earlier program) are not handed to the new owner.
TEST(SerialOpen, OpeningDiscardsInputThatCameBefore)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(6);
    ASSERT_TRUE(pty.writeAll({'O', 'K', '\r'}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Com_Open(6, 115200), 1);
    ASSERT_EQ(Com_SetReadTimeout(6, 200), 1);
    uint8_t byte = 0;
    EXPECT_EQ(Com_Read(6, 1, &byte), 0) << "got a stale byte " << int{byte};
    ASSERT_TRUE(pty.writeAll({'!'}));
    EXPECT_EQ(Com_Read(6, 1, &byte), 1);
    EXPECT_EQ(byte, '!');
    EXPECT_NE(Com_Close(6), 0);
}

TEST(SerialOpen, DevicesThatCannotBeOpenedFail)
{
    struct Case {
        const char *what;
        const char *path;
        uint32_t baud;
    };
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const Case cases[] = {
        {"missing device", "/nonexistent/tty", 115200},
        {"not a terminal", "/dev/null", 115200},
        {"baud 0 would hang the line up", pty.slavePath().c_str(), 0},
    };
    for (const Case &c : cases) {
        setenv("LINNOX_COM8", c.path, 1);
        EXPECT_EQ(Com_Open(8, c.baud), 0) << c.what;
        EXPECT_EQ(Com_SetReadTimeout(8, 100), 0) << c.what << ": port left open";
    }
    // The failed attempt on the pseudo-terminal left no claim behind.
    EXPECT_EQ(Com_Open(8, 9600), 1);
    EXPECT_NE(Com_Close(8), 0);
}

TEST(SerialOpen, UnmappedPortUsesTheNumberedSerialDevice)
{
    // Port 7 is /dev/ttyS6; point port 7's mapping away and back to prove the
    // variable is read at each opening.
    unsetenv("LINNOX_COM7");
    if (access("/dev/ttyS6", F_OK) == 0) GTEST_SKIP() << "machine has /dev/ttyS6";
    EXPECT_EQ(Com_Open(7, 115200), 0);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(7);
    EXPECT_EQ(Com_Open(7, 115200), 1);
    EXPECT_NE(Com_Close(7), 0);
}

// Bytes sent before an opening (by the port's previous opening, say an ACK
// written just before a close) are on their way to the far end: the opening
// does not take them back. On a pty, discarding the slave's output would
// empty the master's input that the far end has not read yet.
TEST(SerialOpen, OpeningKeepsBytesSentBeforeIt)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(8);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const int previous = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(previous, 0);
        const std::vector<uint8_t> sent(4000, 0x06);
        ASSERT_EQ(::write(previous, sent.data(), sent.size()), ssize_t(sent.size()));
        ::close(previous);
        ASSERT_EQ(Com_Open(8, 115200), 1);
        EXPECT_EQ(pty.read(sent.size(), 1000).size(), sent.size());
        EXPECT_NE(Com_Close(8), 0);
    }
}

TEST(SerialOpen, CloseReleasesThePortForReopening)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(2);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(Com_Open(2, 115200), 1) << round;
        EXPECT_NE(Com_Close(2), 0) << round;
        EXPECT_NE(Com_Close(2), 0) << "closing a closed port does nothing";
        EXPECT_EQ(Com_SetReadTimeout(2, 100), 0);
    }
}

}  // namespace
