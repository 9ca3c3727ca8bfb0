#pragma once

// The engine's only source of time: a clock and a sleep. Tests install their
// own pair so the connection check and the programming run can be driven
// without real waits.

#include <cstdint>

struct UpgWaitSeam {
    std::uint64_t (*nowMs)();  // milliseconds of a monotonic clock
    void (*sleepMs)(std::uint32_t ms);
};

// Installs seam (both members must be set); null restores the real clock.
void Upg_SetWaitSeam(const UpgWaitSeam *seam);

std::uint64_t Upg_NowMs();
void Upg_SleepMs(std::uint32_t ms);
