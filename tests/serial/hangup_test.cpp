// A device that hangs up: the far side of a pseudo-terminal closing, or the
// line being hung up while the device stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "linnox.h"
#include "serial/port_io.h"
#include "serial/timeouts.h"
#include "serial_fixture.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace {

using serialtest::MillisecondsOf;

constexpr uint8_t kPort = 12;

bool IsOpen()
{
    return linnox::serial::CurrentTimeouts(kPort).has_value();
}

// A pseudo-terminal whose master the test can close, reached through a link
// that is removed with it: a freed pty number may be reused at once by a test
// running in parallel, and the port must not reopen that one.
class VanishingDevice {
   public:
    VanishingDevice()
    {
        char name[256] = {};
        int slave = -1;
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        close(slave);
        if (dir_.Path().empty()) return;
        link_ = (dir_.Path() / "tty").string();
        if (symlink(name, link_.c_str()) != 0) link_.clear();
    }
    ~VanishingDevice() { Vanish(); }
    bool ok() const { return master_ >= 0 && !link_.empty(); }
    const std::string &path() const { return link_; }
    void Vanish()
    {
        if (master_ >= 0) close(master_);
        master_ = -1;
        if (!link_.empty()) unlink(link_.c_str());
    }

   private:
    int master_ = -1;
    testsupport::ScratchDir dir_{"serial-hangup"};
    std::string link_;
};

TEST(SerialHangUp, DeviceGoneEndsTheReadAndLeavesThePortClosed)
{
    VanishingDevice device;
    ASSERT_TRUE(device.ok());
    setenv("LINNOX_COM12", device.path().c_str(), 1);
    ASSERT_EQ(Com_Open(kPort, 115200), 1);
    ASSERT_EQ(Com_SetReadTimeout(kPort, 5000), 1);
    device.Vanish();

    uint8_t byte = 0;
    int result = -1;
    // At once, not after the 10 s the time-outs allow.
    EXPECT_LT(MillisecondsOf([&] { result = Com_Read(kPort, 1, &byte); }), 2500);
    EXPECT_EQ(result, 0);
    // The reopening failed (the device is gone), so the port is closed and
    // later calls fail at once instead of reopening again.
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(Com_Read(kPort, 1, &byte), 0);
    EXPECT_EQ(Com_Write(kPort, 1, &byte), 0);
    EXPECT_NE(Com_Close(kPort), 0);
    EXPECT_EQ(Com_Open(kPort, 115200), 0);
}

TEST(SerialHangUp, DeviceGoneWakesAReadThatWouldWaitForEver)
{
    VanishingDevice device;
    ASSERT_TRUE(device.ok());
    setenv("LINNOX_COM12", device.path().c_str(), 1);
    ASSERT_EQ(Com_Open(kPort, 115200), 1);
    ASSERT_EQ(Com_SetReadTimeout(kPort, 0), 1);
    auto read = std::async(std::launch::async, [] {
        uint8_t buffer[4];
        return Com_Read(kPort, 4, buffer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device.Vanish();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(read.get(), 0);
    EXPECT_FALSE(IsOpen());
}

TEST(SerialHangUp, WriteToAGoneDeviceFails)
{
    VanishingDevice device;
    ASSERT_TRUE(device.ok());
    setenv("LINNOX_COM12", device.path().c_str(), 1);
    ASSERT_EQ(Com_Open(kPort, 115200), 1);
    device.Vanish();
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(Com_Write(kPort, 4, data), 0);
    EXPECT_NE(Com_Close(kPort), 0);
}

class SerialLineHangUp : public ::testing::Test {
   protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        pty.mapTo(kPort);
        ASSERT_EQ(Com_Open(kPort, 115200), 1);
    }
    void TearDown() override { Com_Close(kPort); }

    // Hangs the line up as a modem dropping carrier would; the device node
    // stays and can be opened again. Needs CAP_SYS_ADMIN.
    bool HangUp()
    {
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        const bool done = ioctl(fd, TIOCVHANGUP) == 0;
        close(fd);
        return done;
    }

    testsupport::PtyPair pty;
};

TEST_F(SerialLineHangUp, ReopensOnceWithFreshSettingsAndNeverLoops)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 300), 1);
    if (!HangUp()) GTEST_SKIP() << "hanging up a line needs CAP_SYS_ADMIN";

    uint8_t byte = 0;
    EXPECT_EQ(Com_Read(kPort, 1, &byte), 0);
    auto t = linnox::serial::CurrentTimeouts(kPort);
    ASSERT_TRUE(t) << "the port was reopened";
    EXPECT_EQ(t->readConstant, linnox::serial::kOpenTimeouts.readConstant);
    EXPECT_EQ(t->readInterval, linnox::serial::kOpenTimeouts.readInterval);

    ASSERT_TRUE(pty.writeAll({'k'}));
    ASSERT_EQ(Com_Read(kPort, 1, &byte), 1);
    EXPECT_EQ(byte, 'k');
    const uint8_t out = 'w';
    EXPECT_EQ(Com_Write(kPort, 1, &out), 1);
    EXPECT_EQ(pty.read(1, 1000), std::vector<uint8_t>{'w'});

    // Data came through the reopened port, so a new hang-up reopens again.
    ASSERT_TRUE(HangUp());
    EXPECT_EQ(Com_Read(kPort, 1, &byte), 0);
    EXPECT_TRUE(IsOpen());

    // A hang-up before any byte came through the reopening closes the port.
    ASSERT_TRUE(HangUp());
    EXPECT_EQ(Com_Read(kPort, 1, &byte), 0);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(Com_Read(kPort, 1, &byte), 0);
    EXPECT_EQ(Com_Open(kPort, 115200), 1) << "the device itself is fine";
}

}  // namespace
