#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace linnox::serial {

// Milliseconds. A read of n bytes ends when n bytes are in, when
// readPerByte * n + readConstant has passed since it began, or when more than
// readInterval passes between two bytes once the first has come. A limit that
// adds up to 0 is not applied; all three read values 0 waits for all n bytes.
struct Timeouts {
    std::uint32_t readInterval;
    std::uint32_t readPerByte;
    std::uint32_t readConstant;
    std::uint32_t writePerByte;
    std::uint32_t writeConstant;
};

inline constexpr Timeouts kOpenTimeouts{1000, 200, 1000, 1000, 1000};

// Longer limits are cut to this so that deadlines on the monotonic clock
// cannot overflow; it is still far beyond any real wait.
inline constexpr std::chrono::milliseconds kLongestLimit{std::chrono::hours(24 * 30)};

// perByte * count + constant, or nothing when that is 0 (no limit).
inline std::optional<std::chrono::milliseconds> TotalLimit(std::uint32_t perByte,
                                                           std::uint32_t constant,
                                                           std::uint16_t count)
{
    const std::uint64_t ms = std::uint64_t{perByte} * count + constant;
    if (ms == 0) return std::nullopt;
    const std::uint64_t longest = static_cast<std::uint64_t>(kLongestLimit.count());
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, longest)));
}

}  // namespace linnox::serial
