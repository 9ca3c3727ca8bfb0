#pragma once

#include <chrono>
#include <cstdint>

namespace linnox::serial {

// How long a byte occupies the line: a start bit, the data bits, a parity bit
// if any and the stop bits, at the rate the device reports.
struct LineTiming {
    std::uint32_t baud;
    std::uint32_t bitsPerByte;
};

// The time count bytes need on the line, rounded up to whole nanoseconds;
// zero for a line without a rate.
inline std::chrono::nanoseconds WireTime(const LineTiming &line, std::uint64_t count)
{
    if (line.baud == 0) return std::chrono::nanoseconds(0);
    const std::uint64_t bits = count * line.bitsPerByte;
    const std::uint64_t ns = (bits * 1'000'000'000ULL + line.baud - 1) / line.baud;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

// Whether the rate a device reports is the one asked for, within 3 % for the
// rounding of its clock divider.
inline bool RateAccepted(std::uint32_t wanted, std::uint32_t reported)
{
    const std::uint64_t diff = wanted > reported ? wanted - reported : reported - wanted;
    return diff * 100 <= std::uint64_t{wanted} * 3;
}

}  // namespace linnox::serial
