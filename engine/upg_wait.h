#pragma once

// The engine's only source of time: a clock and a sleep. Tests install their
// own pair so the connection check and the programming run can be driven
// without real waits.
//
// A stop request (Upg_RequestStop, from any thread) ends every wait of the
// engine at once; the check and the run look at it before each exchange
// with the device and send nothing more once it is set.

#include <cstdint>

struct UpgWaitSeam {
    std::uint64_t (*nowMs)();  // milliseconds of a monotonic clock
    void (*sleepMs)(std::uint32_t ms);
};

// Installs seam (both members must be set); null restores the real clock.
void Upg_SetWaitSeam(const UpgWaitSeam *seam);

std::uint64_t Upg_NowMs();
// Returns early (at once) when a stop is requested.
void Upg_SleepMs(std::uint32_t ms);

// The port the engine is working on, whose read in progress a stop request
// ends; 0 for none.
void Upg_NoteActivePort(std::uint8_t port);
bool Upg_StopRequested();
// Forgets the request: the stop has been carried out (Upg_Stop).
void Upg_ClearStopRequest();
