/*
 * Checks one serial port wired back on itself through Linnox's Com_ calls. For each rate in
 * linnox::ports::kBaudRates the port is opened, a fixed 64-byte pattern is written and it is read
 * back one byte at a time. The port is then reopened at the first rate to toggle each output line
 * and read the looped input. OpenPort ties each opening to a scope, so every return closes the
 * port. Passed gives the verdict from the rate results alone; the control lines are reported but
 * never fail the check.
 */
#include "loopback.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "linnox.h"
#include "ports/port_limits.h"

namespace linnoxports {

namespace {

constexpr int kPatternLength = 64;
// A byte missing for this long ends the read back.
constexpr std::uint32_t kByteWaitMs = 100;

// Alternating bits, all zeros and all ones first, then bytes that step
// through every bit position.
std::array<std::uint8_t, kPatternLength> Pattern()
{
    // The rest is k * 29 + 7 cut to 8 bits; for example, k = 9 gives 268, which is kept as 12.
    std::array<std::uint8_t, kPatternLength> pattern{0x55, 0xAA, 0x00, 0xFF};
    for (int k = 4; k < kPatternLength; ++k) {
        pattern[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k * 29 + 7);
    }
    return pattern;
}

// Closes the port when the check of one rate ends, however it ends.
class OpenPort {
   public:
    // open_ records whether Com_Open succeeded, so the destructor closes only a port that really
    // opened.
    OpenPort(std::uint8_t port, std::uint32_t baud) : port_(port), open_(Com_Open(port, baud) != 0)
    {
    }
    ~OpenPort()
    {
        if (open_) Com_Close(port_);
    }
    OpenPort(const OpenPort &) = delete;
    OpenPort &operator=(const OpenPort &) = delete;
    bool open() const { return open_; }

   private:
    std::uint8_t port_;
    bool open_;
};

RateResult CheckRate(std::uint8_t port, std::uint32_t baud)
{
    RateResult result;
    result.baud = baud;
    const OpenPort open(port, baud);
    result.opened = open.open();
    if (!result.opened) {
        Linnox_Failure why{};
        Linnox_GetLastFailure(port, &why);
        result.failure = why.text;
        return result;
    }
    Com_SetReadTimeout(port, kByteWaitMs);
    auto pattern = Pattern();
    const auto start = std::chrono::steady_clock::now();
    // A failed write leaves sent at 0 and failure empty, and Passed counts that rate as failed.
    if (Com_Write(port, kPatternLength, pattern.data()) == 0) return result;
    result.sent = kPatternLength;
    auto last = start;
    // A read that returns 0, such as a byte that does not come within kByteWaitMs, ends the loop.
    // Bytes are compared by position, so after a lost byte the later bytes no longer line up and
    // count as not intact.
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        std::uint8_t byte = 0;
        if (Com_Read(port, 1, &byte) == 0) break;
        last = std::chrono::steady_clock::now();
        if (byte == pattern[k]) ++result.intact;
    }
    // If no byte comes back, last stays at start and the round trip reads 0.0 ms.
    result.roundTripMs = std::chrono::duration<double, std::milli>(last - start).count();
    return result;
}

using SetLine = int (*)(std::uint8_t, int);
using GetLine = int (*)(std::uint8_t, int *);

LineResult CheckLine(std::uint8_t port, const char *outName, SetLine set, const char *inName,
                     GetLine get)
{
    LineResult line{outName, inName};
    bool follows = true;
    // Drives the output high, low, then high and reads the input after each step. follows holds
    // only when all three readings match, so a line stuck at either level fails.
    for (int level : {1, 0, 1}) {
        int state = -1;
        // Any failed set or get returns with available still false.
        if (set(port, level) == 0 || get(port, &state) == 0) return line;
        follows = follows && state == level;
    }
    set(port, 0);
    line.available = true;
    line.follows = follows;
    return line;
}

}  // namespace

bool LoopbackResult::Passed() const
{
    for (const RateResult &r : rates) {
        if (!r.opened || r.sent == 0 || r.intact != r.sent) return false;
    }
    // With no rates at all the check does not pass.
    return !rates.empty();
}

LoopbackResult RunLoopback(std::uint8_t port)
{
    LoopbackResult result;
    for (const int baud : linnox::ports::kBaudRates) {
        result.rates.push_back(CheckRate(port, static_cast<std::uint32_t>(baud)));
    }
    // The lines are checked once, at the first rate. If the port does not open there, lines stays
    // empty and the report lists none.
    const OpenPort open(port, static_cast<std::uint32_t>(linnox::ports::kBaudRates.front()));
    if (open.open()) {
        result.lines.push_back(CheckLine(port, "RTS", Com_SetRts, "CTS", Com_GetCts));
        result.lines.push_back(CheckLine(port, "DTR", Com_SetDtr, "DSR", Com_GetDsr));
        result.lines.push_back(CheckLine(port, "DTR", Com_SetDtr, "DCD", Com_GetDcd));
    }
    return result;
}

std::string FormatLoopback(const LoopbackResult &result)
{
    std::string text;
    char line[160];
    for (const RateResult &r : result.rates) {
        if (!r.opened) {
            std::snprintf(line, sizeof line, "%7u baud: the port does not open at this rate (%s)\n",
                          static_cast<unsigned>(r.baud), r.failure.c_str());
        } else {
            std::snprintf(line, sizeof line,
                          "%7u baud: %d bytes sent, %d back intact, round trip %.1f ms\n",
                          static_cast<unsigned>(r.baud), r.sent, r.intact, r.roundTripMs);
        }
        text += line;
    }
    for (const LineResult &l : result.lines) {
        const char *verdict = !l.available ? "not available on this device"
                              : l.follows  ? "follows"
                                           : "does not follow";
        std::snprintf(line, sizeof line, "%s -> %s: %s\n", l.output, l.input, verdict);
        text += line;
    }
    text += result.Passed() ? "The line loops back intact at every rate.\n"
                            : "The line does not loop back intact at every rate.\n";
    return text;
}

}  // namespace linnoxports
