#pragma once

// Shared by the engine's own files: the writable engine state, the changes to
// it that both the connection check and the programming run make, and the
// log call that checks its format at compile time.

#include <cstdint>

#include "upg.h"

UpgEngineState &Upg_MutableState();

// Ends the run in progress, if any: closes the link it holds with the
// transport that opened it and clears the programming flag and step. The
// body of Upg_Stop, and the connection check's first act (a check may follow
// a run that ended without a stop).
void Upg_EndRun();

// Notes what the check does now (Upg_CheckPhase), at which baud rate.
void Upg_SetCheckPhase(UpgCheckPhase phase, std::uint32_t baud);

// Forgets the identified hardware: no table entry, no version locations, and
// no version source for the image reader.
void Upg_ClearHardware();

// Only there so that the compiler checks each log format against its values.
[[gnu::format(printf, 1, 2)]] inline void Upg_LogFormatCheck(const char *, ...) {}

// Hands the format and its values to the log sink unchanged. The check is
// never run, so that each value is evaluated once, by the sink's call.
#define UPG_LOG(...)                                                           \
    do {                                                                       \
        if (false) Upg_LogFormatCheck(__VA_ARGS__);                            \
        if (UpgLogSink sink_ = Upg_MutableState().logSink) sink_(__VA_ARGS__); \
    } while (0)

// Longest the AT probe and the IMEI read keep reading a device that sends
// bytes without ever giving the expected answer.
inline constexpr std::uint64_t kUpgAtAnswerLimitMs = 3000;
