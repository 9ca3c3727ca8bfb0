// Writes end when their bytes can have left the line: never sooner than the
// bits take at the line's rate, and with 0 when the write time-out runs out
// first. The far end reads like a receiving UART.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "line_probe.h"
#include "linnox.h"
#include "paced_reader.h"
#include "serial/port_io.h"
#include "serial/timeouts.h"
#include "support/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using serialtest::PacedReader;

constexpr std::uint8_t kPort = 12;

std::vector<std::uint8_t> Pattern(std::size_t n)
{
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
}

// The line time of count bytes of bitsPerByte bits at baud.
std::chrono::microseconds LineTime(std::size_t count, std::uint32_t bitsPerByte, std::uint32_t baud)
{
    return std::chrono::microseconds(count * bitsPerByte * 1'000'000ULL / baud);
}

// A port on a fresh pty, its stop bits set as a device might have them
// before the opening (the opening keeps them).
class LinePort {
   public:
    LinePort(std::uint32_t baud, bool twoStopBits)
    {
        pty_.mapTo(kPort);
        const int slave = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ok_ = pty_.ok() && slave >= 0 && serialtest::MakeCooked(slave, twoStopBits);
        if (slave >= 0) ::close(slave);
        ok_ = ok_ && Com_Open(kPort, baud) == 1;
    }
    ~LinePort() { Com_Close(kPort); }
    LinePort(const LinePort &) = delete;
    LinePort &operator=(const LinePort &) = delete;

    bool ok() const { return ok_; }
    int master() const { return pty_.master(); }

   private:
    testsupport::PtyPair pty_;
    bool ok_ = false;
};

TEST(SerialLineTime, WriteEndsNoSoonerThanItsBitsTakeOnTheLine)
{
    struct Case {
        std::uint32_t baud;
        bool twoStopBits;
        std::size_t count;
    };
    const Case cases[] = {
        {9600, false, 200},     // 208 ms
        {19200, true, 100},     // 11 bits a byte: 57 ms
        {2400, true, 10},       // 46 ms
        {115200, false, 1000},  // 87 ms
        {9600, false, 1},       // one ACK byte: 1 ms
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " bytes at " + std::to_string(c.baud) +
                     (c.twoStopBits ? " with two stop bits" : ""));
        const std::uint32_t bits = c.twoStopBits ? 11 : 10;
        LinePort port(c.baud, c.twoStopBits);
        ASSERT_TRUE(port.ok());
        PacedReader far(port.master(), c.baud, bits);
        const std::vector<std::uint8_t> data = Pattern(c.count);
        const auto start = Clock::now();
        ASSERT_EQ(Com_Write(kPort, static_cast<std::uint16_t>(data.size()), data.data()), 1);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, LineTime(c.count, bits, c.baud));
        EXPECT_EQ(far.WaitFor(data.size(), 5000), data);
    }
}

TEST(SerialLineTime, WriteWhoseTimeOutIsShorterThanItsLineTimeFails)
{
    LinePort port(9600, false);
    ASSERT_TRUE(port.ok());
    PacedReader far(port.master(), 9600, 10);
    // 200 bytes need 208 ms; the write may take 50.
    ASSERT_EQ(linnox::serial::ApplyTimeouts(kPort, {1000, 200, 1000, 0, 50}), 1);
    const std::vector<std::uint8_t> data = Pattern(200);
    const auto start = Clock::now();
    EXPECT_EQ(Com_Write(kPort, 200, data.data()), 0);
    EXPECT_GE(Clock::now() - start, 50ms);

    // The bytes queued go on: a byte written behind them leaves after them.
    ASSERT_EQ(linnox::serial::ApplyTimeouts(kPort, linnox::serial::kOpenTimeouts), 1);
    const std::uint8_t one = 0xC3;
    EXPECT_EQ(Com_Write(kPort, 1, &one), 1);
    EXPECT_GE(Clock::now() - start, LineTime(201, 10, 9600));
    std::vector<std::uint8_t> all = data;
    all.push_back(one);
    EXPECT_EQ(far.WaitFor(all.size(), 5000), all);
}

}  // namespace
