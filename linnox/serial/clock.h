/*
 * Earlier picks the sooner of two optional steady-clock time points; an absent one loses, so
 * Earlier(nullopt, t) is t.
 */
#pragma once

#include <chrono>
#include <optional>

namespace linnox::serial {

using Clock = std::chrono::steady_clock;

inline std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a,
                                                std::optional<Clock::time_point> b)
{
    if (!a) return b;
    if (!b) return a;
    return *a < *b ? a : b;
}

}  // namespace linnox::serial
