// Why a call failed: Linnox_GetLastFailure gives, per port, the errno-like
// code, a short text and, for a read or write that ended early, its byte
// counts. Through the public header alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "linnox.h"
#include "support/pty_pair.h"

namespace {

// Expects the call to give 1; if it does not, the test fails but the value-initialized record is
// still returned, so later checks see code 0.
Linnox_Failure Last(std::uint8_t port)
{
    Linnox_Failure f{};
    EXPECT_EQ(Linnox_GetLastFailure(port, &f), 1);
    return f;
}

// Maps a port number to a device path through the LINNOX_COMn variable and overwrites any earlier
// value; MapTo(20, "/dev/null") sets LINNOX_COM20=/dev/null.
void MapTo(int port, const std::string &path)
{
    setenv(("LINNOX_COM" + std::to_string(port)).c_str(), path.c_str(), 1);
}

TEST(LastFailure, ArgumentsAndAFreshPort)
{
    Linnox_Failure f{};
    // Port 33 is refused while 31 is accepted, and a null record pointer is refused as well.
    EXPECT_EQ(Linnox_GetLastFailure(33, &f), 0);
    EXPECT_EQ(Linnox_GetLastFailure(1, nullptr), 0);
    const Linnox_Failure fresh = Last(31);
    EXPECT_EQ(fresh.code, 0);
    EXPECT_STREQ(fresh.text, "");
}

// Each way Com_Open fails gives its own reason, naming the device.
TEST(LastFailure, ComOpenReasons)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const int held = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // The exclusive non-blocking lock on the slave makes the third case's Com_Open see a held
    // device.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);  // another program holds the device
    const struct {
        const char *name;
        std::string path;
        int code;
    } cases[] = {
        {"missing device", "/nonexistent/ttyLNX9", ENOENT},
        {"not a serial device", "/dev/null", ENOTTY},
        {"held by another process", pty.slavePath(), EBUSY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Port 20 is remapped before each case, so the text must name that case's own path after
        // "Com_Open: ".
        MapTo(20, c.path);
        EXPECT_EQ(Com_Open(20, 9600), 0);
        const Linnox_Failure f = Last(20);
        EXPECT_EQ(f.code, c.code);
        EXPECT_NE(std::string(f.text).find("Com_Open: " + c.path + ": "), std::string::npos)
            << f.text;
    }
    ::close(held);
    // Closing the held descriptor drops its lock, so the same path now opens, and a second opening
    // of the open port reports EBUSY.
    MapTo(20, pty.slavePath());
    ASSERT_EQ(Com_Open(20, 9600), 1);
    EXPECT_EQ(Com_Open(20, 9600), 0);
    EXPECT_EQ(Last(20).code, EBUSY) << "already open";
    EXPECT_EQ(Com_Close(20), 1);
}

// A read that ends early tells how far it got.
TEST(LastFailure, ReadAndWriteEndedEarlyGiveByteCounts)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(21);
    ASSERT_EQ(Com_Open(21, 115200), 1);
    // With a 50 ms time-out and only 3 bytes sent, the 8-byte read ends early: requested 8,
    // transferred 3.
    ASSERT_EQ(Com_SetReadTimeout(21, 50), 1);
    ASSERT_TRUE(pty.writeAll({1, 2, 3}));
    std::uint8_t buffer[8];
    EXPECT_EQ(Com_Read(21, 8, buffer), 0);
    Linnox_Failure f = Last(21);
    EXPECT_EQ(f.code, ETIMEDOUT);
    EXPECT_EQ(f.requested, 8u);
    EXPECT_EQ(f.transferred, 3u);
    EXPECT_NE(std::string(f.text).find("Com_Read: 3 of 8 bytes"), std::string::npos) << f.text;

    // The read of one byte can only end through the purge from the other thread after 100 ms,
    // which records ECANCELED.
    ASSERT_EQ(Com_SetReadTimeout(21, 0), 1);  // waits for ever, until purged
    std::thread purger([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Com_PurgeRead(21);
    });
    EXPECT_EQ(Com_Read(21, 1, buffer), 0);
    purger.join();
    EXPECT_EQ(Last(21).code, ECANCELED);
    EXPECT_EQ(Com_Close(21), 1);

    // The port was just closed, so the write fails with EBADF.
    EXPECT_EQ(Com_Write(21, 1, buffer), 0);
    f = Last(21);
    EXPECT_EQ(f.code, EBADF) << "not open";
    EXPECT_EQ(Last(19).code, 0) << "another port's record is its own";
}

// The link's and the recorder's refusals, each with its reason.
TEST(LastFailure, LinkAndRecorderReasons)
{
    const std::uint8_t one[1] = {1};
    // Before Dpl_Open, both close and send report ENOTCONN.
    EXPECT_EQ(Dpl_Close(22), 0);
    EXPECT_EQ(Last(22).code, ENOTCONN);
    EXPECT_EQ(Dpl_TpiSendMsg(22, 1, one), 0);
    EXPECT_EQ(Last(22).code, ENOTCONN);

    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(22);
    ASSERT_EQ(Dpl_Open(22, 115200), 1);
    // Bounds the wait for the far side's ACK, which never comes, so the send ends with ETIMEDOUT.
    ASSERT_EQ(Com_SetReadTimeout(22, 100), 1);
    EXPECT_EQ(Dpl_Open(22, 115200), 0);
    EXPECT_EQ(Last(22).code, EBUSY);
    const std::vector<std::uint8_t> big(511, 0x55);
    EXPECT_EQ(Dpl_TpiSendMsg(22, 511, big.data()), 0);
    EXPECT_EQ(Last(22).code, EMSGSIZE);
    EXPECT_EQ(Dpl_TpiSendMsg(22, 1, one), 0);  // nobody answers on the far side
    Linnox_Failure f = Last(22);
    EXPECT_EQ(f.code, ETIMEDOUT);
    EXPECT_NE(std::string(f.text).find("ACK"), std::string::npos) << f.text;
    EXPECT_EQ(Dpl_Close(22), 1);

    // The recorder's failures are read back through port 0: a missing directory gives ENOENT with
    // the pattern in the text, and a 200-character pattern gives ENAMETOOLONG.
    EXPECT_EQ(Dlog_Open(0, "/nonexistent/dir/log-%H", 0), 0);
    f = Last(0);
    EXPECT_EQ(f.code, ENOENT);
    EXPECT_NE(std::string(f.text).find("/nonexistent/dir/log-"), std::string::npos) << f.text;
    const std::string longPattern(200, 'p');
    EXPECT_EQ(Dlog_Open(0, longPattern.c_str(), 0), 0);
    EXPECT_EQ(Last(0).code, ENAMETOOLONG);
}

}  // namespace
