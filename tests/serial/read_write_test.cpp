// Reads under the time-out rules, purge, writes and the modem lines of a
// device that has none.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_io.h"
#include "serial/timeouts.h"
#include "serial_fixture.h"

namespace {

using linnox::serial::Timeouts;
using linnox::serial::TotalLimit;
using serialtest::MillisecondsOf;
using serialtest::PortOnPty;

constexpr uint8_t kMarker = 0xEE;

TEST(SerialTimeoutArithmetic, TotalLimitIsPerByteTimesCountPlusConstant)
{
    struct Case {
        uint32_t perByte, constant;
        uint16_t count;
        std::optional<long long> ms;
    };
    const Case cases[] = {
        {200, 1000, 1, 1200},
        {200, 1000, 8, 2600},
        {300, 300, 1, 600},
        {2000, 2000, 1, 4000},
        {0, 0, 100, std::nullopt},
        {0, 500, 100, 500},
        {7, 0, 3, 21},
        // Cut to the longest limit instead of overflowing the clock.
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, linnox::serial::kLongestLimit.count()},
    };
    for (const Case &c : cases) {
        auto limit = TotalLimit(c.perByte, c.constant, c.count);
        ASSERT_EQ(limit.has_value(), c.ms.has_value()) << c.perByte << "/" << c.constant;
        if (limit) {
            EXPECT_EQ(limit->count(), *c.ms) << c.perByte << "/" << c.constant;
        }
    }
}

class SerialRead : public PortOnPty {};

// Each case: the time-outs in force, the bytes already sent and the length
// asked for; the read gives 0 after about expectMs with the sent bytes in the
// buffer and nothing written past them.
TEST_F(SerialRead, ReadsGiveUpAsTheTimeOutsSay)
{
    struct Case {
        const char *what;
        std::optional<uint32_t> setReadTimeout;
        std::optional<Timeouts> timeouts;
        std::vector<uint8_t> sent;
        uint16_t length;
        long long minMs, maxMs;  // around the expected time, generously
    };
    const Case cases[] = {
        {"defaults, 1 byte: 1200 ms", std::nullopt, std::nullopt, {}, 1, 900, 3000},
        {"read time-out 300, 1 byte: 600 ms", 300, std::nullopt, {}, 1, 450, 2000},
        {"partial read, interval 300 after the last byte",
         300,
         std::nullopt,
         {1, 2, 3},
         4,
         200,
         1500},
        {"per byte counts each requested byte: 5 x 100 + 200",
         std::nullopt,
         Timeouts{0, 100, 200, 1000, 1000},
         {},
         5,
         550,
         2500},
        {"interval only, once the first byte came",
         std::nullopt,
         Timeouts{200, 0, 0, 1000, 1000},
         {9},
         4,
         150,
         1500},
        {"interval does not run before the first byte",
         std::nullopt,
         Timeouts{100, 0, 700, 1000, 1000},
         {},
         4,
         550,
         2500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setReadTimeout) {
            ASSERT_EQ(Com_SetReadTimeout(kPort, *c.setReadTimeout), 1);
        }
        if (c.timeouts) {
            ASSERT_EQ(linnox::serial::ApplyTimeouts(kPort, *c.timeouts), 1);
        }
        ASSERT_TRUE(pty.writeAll(c.sent));
        std::vector<uint8_t> buffer(c.length + 4, kMarker);
        int result = -1;
        const long long ms =
            MillisecondsOf([&] { result = Com_Read(kPort, c.length, buffer.data()); });
        EXPECT_EQ(result, 0);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        std::vector<uint8_t> expected = c.sent;
        expected.resize(buffer.size(), kMarker);
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(SerialRead, ReadEndsAsSoonAsAllBytesAreThere)
{
    // Limits of 10 s: a read that waited for more bytes would take that long.
    ASSERT_EQ(linnox::serial::ApplyTimeouts(kPort, Timeouts{10000, 0, 10000, 1000, 1000}), 1);
    ASSERT_TRUE(pty.writeAll({1, 2, 3, 4}));
    uint8_t buffer[4] = {};
    int result = 0;
    EXPECT_LT(MillisecondsOf([&] { result = Com_Read(kPort, 4, buffer); }), 5000);
    EXPECT_EQ(result, 1);
}

TEST_F(SerialRead, StreamReadInPiecesOfAnySizeArrivesIntactAndInOrder)
{
    std::vector<uint8_t> stream(10000);
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::thread feeder([&] { pty.writeAll(stream); });
    const uint16_t pieces[] = {1, 1, 3, 4096, 1, 700, 16, 2, 5000};
    std::vector<uint8_t> got;
    std::size_t next = 0;
    while (got.size() < stream.size()) {
        const uint16_t n = static_cast<uint16_t>(
            std::min<std::size_t>(pieces[next++ % std::size(pieces)], stream.size() - got.size()));
        std::vector<uint8_t> buffer(n);
        ASSERT_EQ(Com_Read(kPort, n, buffer.data()), 1) << "at byte " << got.size();
        got.insert(got.end(), buffer.begin(), buffer.end());
    }
    feeder.join();
    EXPECT_EQ(got, stream);
}

TEST_F(SerialRead, PurgeDiscardsUnreadInputButNotLaterInput)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 300), 1);
    // Input taken ahead by an earlier small read is discarded too.
    ASSERT_TRUE(pty.writeAll({'a', 'b', 'c', 'd'}));
    uint8_t one = 0;
    ASSERT_EQ(Com_Read(kPort, 1, &one), 1);
    EXPECT_EQ(one, 'a');
    // Input still queued in the device.
    ASSERT_TRUE(pty.writeAll({'e', 'f'}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(Com_PurgeRead(kPort), 0);

    // A purge with no read in progress does not cancel the next read.
    ASSERT_TRUE(pty.writeAll({'Z', 'Y'}));
    uint8_t two[2] = {};
    ASSERT_EQ(Com_Read(kPort, 2, two), 1);
    EXPECT_EQ(two[0], 'Z');
    EXPECT_EQ(two[1], 'Y');
}

TEST_F(SerialRead, ReadAfterSetReadTimeoutZeroWaitsBeyondEveryDefaultLimit)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 0), 1);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.writeAll({1, 2});
        // Longer than the default interval (1000) and total (1000 + 4 x 200).
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        pty.writeAll({3, 4});
    });
    uint8_t buffer[4] = {};
    int result = 0;
    const long long ms = MillisecondsOf([&] { result = Com_Read(kPort, 4, buffer); });
    late.join();
    EXPECT_EQ(result, 1);
    EXPECT_GE(ms, 2000);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

class SerialWrite : public PortOnPty {};

TEST_F(SerialWrite, WriteCutShortByItsTimeOutFails)
{
    // Nobody reads the far side, so the device fills up and stops taking bytes.
    ASSERT_EQ(linnox::serial::ApplyTimeouts(kPort, Timeouts{1000, 200, 1000, 0, 300}), 1);
    std::vector<uint8_t> block(65535, 0x55);
    int result = 1;
    long long ms = 0;
    for (int i = 0; i < 16 && result == 1; ++i) {
        ms = MillisecondsOf([&] { result = Com_Write(kPort, 65535, block.data()); });
    }
    EXPECT_EQ(result, 0);
    EXPECT_GE(ms, 200);
    EXPECT_LE(ms, 3000);
}

TEST_F(SerialWrite, ModemLinesOfADeviceWithoutThemFailCleanly)
{
    // A pseudo-terminal has no modem lines.
    EXPECT_EQ(Com_SetDtr(kPort, 1), 0);
    EXPECT_EQ(Com_SetDtr(kPort, 0), 0);
    EXPECT_EQ(Com_SetRts(kPort, 1), 0);
    EXPECT_EQ(Com_SetRts(kPort, 0), 0);
    for (auto get : {Com_GetDcd, Com_GetCts, Com_GetRi, Com_GetDsr}) {
        int state = 7;
        EXPECT_EQ(get(kPort, &state), 0);
        EXPECT_EQ(state, 7);
    }
    // The port is still usable afterwards.
    const uint8_t byte = 0x42;
    EXPECT_EQ(Com_Write(kPort, 1, &byte), 1);
    EXPECT_EQ(pty.read(1, 1000), std::vector<uint8_t>{0x42});
}

}  // namespace
