// Linnox's serial functions on Windows, through linnox.dll, against a far end
// that sends back every byte (port_peer.py --echo) on the COM port named by
// LINNOX_TEST_PORT. Under wine that port is a Linux pseudo-terminal.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "linnox.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint8_t TestPort()
{
    const char *port = std::getenv("LINNOX_TEST_PORT");
    return port != nullptr ? static_cast<std::uint8_t>(std::atoi(port)) : 0;
}

// Reads until everything the far end has sent back so far is gone.
void DrainEcho(std::uint8_t port)
{
    std::uint8_t byte = 0;
    Com_SetReadTimeout(port, 200);
    while (Com_Read(port, 1, &byte) == 1) {
    }
}

class SerialEcho : public ::testing::Test {
   protected:
    void SetUp() override
    {
        ASSERT_NE(port_, 0) << "LINNOX_TEST_PORT names the port with the echoing far end";
        ASSERT_EQ(Com_Open(port_, 115200), 1);
    }
    void TearDown() override { Com_Close(port_); }

    const std::uint8_t port_ = TestPort();
};

TEST_F(SerialEcho, BytesWrittenComeBackInOrderInReadsOfEverySize)
{
    std::vector<std::uint8_t> sent(4096);
    std::iota(sent.begin(), sent.end(), std::uint8_t{0});
    ASSERT_EQ(Com_Write(port_, static_cast<std::uint16_t>(sent.size()), sent.data()), 1);
    std::vector<std::uint8_t> got(sent.size(), 0xEE);
    std::size_t at = 0;
    for (std::uint16_t size = 1; at < got.size(); size = static_cast<std::uint16_t>(size * 3)) {
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(size, got.size() - at));
        ASSERT_EQ(Com_Read(port_, n, got.data() + at), 1) << "at " << at;
        at += n;
    }
    EXPECT_EQ(got, sent);
}

TEST_F(SerialEcho, ASecondOpeningOfAnOpenPortIsRefusedAndLeavesTheFirst)
{
    EXPECT_EQ(Com_Open(port_, 9600), 0);
    Linnox_Failure failure{};
    ASSERT_EQ(Linnox_GetLastFailure(port_, &failure), 1);
    EXPECT_EQ(failure.code, EBUSY);
    const std::uint8_t byte = 0x5A;
    std::uint8_t back = 0;
    ASSERT_EQ(Com_Write(port_, 1, &byte), 1);
    ASSERT_EQ(Com_Read(port_, 1, &back), 1);
    EXPECT_EQ(back, byte);
}

TEST_F(SerialEcho, AReadThatGetsFewerBytesGivesZeroWithThoseInTheBuffer)
{
    const std::uint8_t sent[3] = {1, 2, 3};
    ASSERT_EQ(Com_SetReadTimeout(port_, 300), 1);
    ASSERT_EQ(Com_Write(port_, 3, sent), 1);
    std::uint8_t got[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Com_Read(port_, 4, got), 0);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(got[3], 0xEE);
    Linnox_Failure failure{};
    ASSERT_EQ(Linnox_GetLastFailure(port_, &failure), 1);
    EXPECT_EQ(failure.code, ETIMEDOUT);
    EXPECT_EQ(failure.requested, 4u);
    EXPECT_EQ(failure.transferred, 3u);
}

// Per byte × count + constant, from the read's start: 1200 ms for one byte
// with the opening's time-outs, 600 ms after Com_SetReadTimeout(300).
TEST_F(SerialEcho, AReadOnASilentLineEndsAtItsTotalTimeOut)
{
    const struct {
        std::uint32_t timeout;  // 0: the opening's
        std::chrono::milliseconds expected;
    } cases[] = {{0, 1200ms}, {300, 600ms}};
    for (const auto &c : cases) {
        if (c.timeout != 0) {
            ASSERT_EQ(Com_SetReadTimeout(port_, c.timeout), 1);
        }
        std::uint8_t byte = 0;
        const auto start = Clock::now();
        EXPECT_EQ(Com_Read(port_, 1, &byte), 0);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, c.expected - 50ms) << c.timeout;
        EXPECT_LT(took, c.expected + 3s) << c.timeout;
    }
}

TEST_F(SerialEcho, WithTimeOutZeroAReadWaitsForAllItsBytes)
{
    ASSERT_EQ(Com_SetReadTimeout(port_, 0), 1);
    std::uint8_t got[2] = {};
    auto read = std::async(std::launch::async, [&] { return Com_Read(port_, 2, got); });
    const std::uint8_t first = 0x11, second = 0x22;
    ASSERT_EQ(Com_Write(port_, 1, &first), 1);
    EXPECT_EQ(read.wait_for(1500ms), std::future_status::timeout);
    ASSERT_EQ(Com_Write(port_, 1, &second), 1);
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(read.get(), 1);
    EXPECT_EQ(got[1], second);
}

// Purge and close from another thread end a read that would otherwise wait
// for ever; after a purge the port stays open and usable.
TEST_F(SerialEcho, APurgeOrACloseFromAnotherThreadEndsAWaitingRead)
{
    for (const bool close : {false, true}) {
        ASSERT_EQ(Com_SetReadTimeout(port_, 0), 1);
        std::uint8_t byte = 0;
        auto read = std::async(std::launch::async, [&] { return Com_Read(port_, 1, &byte); });
        EXPECT_EQ(read.wait_for(300ms), std::future_status::timeout);
        if (close) {
            EXPECT_NE(Com_Close(port_), 0);
        } else {
            EXPECT_NE(Com_PurgeRead(port_), 0);
        }
        ASSERT_EQ(read.wait_for(10s), std::future_status::ready) << close;
        EXPECT_EQ(read.get(), 0) << close;
    }
    ASSERT_EQ(Com_Open(port_, 115200), 1);
}

TEST_F(SerialEcho, APurgeDiscardsWhatCameBeforeIt)
{
    const std::uint8_t sent[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(Com_Write(port_, 5, sent), 1);
    std::this_thread::sleep_for(300ms);  // the echo is in
    EXPECT_NE(Com_PurgeRead(port_), 0);
    ASSERT_EQ(Com_SetReadTimeout(port_, 200), 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(Com_Read(port_, 1, &byte), 0);
}

// A write returns once its bytes can have left the line: 960 bytes of ten
// bits each take one second at 9600 baud, however fast the device took them.
TEST_F(SerialEcho, AWriteEndsOnlyWhenItsBytesCanHaveLeftTheLine)
{
    ASSERT_EQ(Com_Close(port_), 1);
    ASSERT_EQ(Com_Open(port_, 9600), 1);
    const std::vector<std::uint8_t> data(960, 0x55);
    const auto start = Clock::now();
    ASSERT_EQ(Com_Write(port_, static_cast<std::uint16_t>(data.size()), data.data()), 1);
    EXPECT_GE(Clock::now() - start, 990ms);
    DrainEcho(port_);
}

bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(SerialPorts, APortWithNothingBehindItDoesNotOpen)
{
    // Port 32 is mapped to a path that no test makes.
    EXPECT_EQ(Com_Open(32, 9600), 0);
    Linnox_Failure failure{};
    ASSERT_EQ(Linnox_GetLastFailure(32, &failure), 1);
    // Wine limit: wine opens a COM name whose device is missing, and only
    // the line settings fail; Windows refuses the name itself.
    if (!RunningUnderWine()) {
        EXPECT_EQ(failure.code, ENOENT) << failure.text;
    }
    EXPECT_EQ(Com_Open(33, 9600), 0);
}

}  // namespace
