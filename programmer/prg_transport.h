#pragma once

// The byte-level steps of a command exchange, one table of functions per
// transport. Internal to the programmer module and its tests.

#include <cstddef>
#include <cstdint>

#include "prg_codec.h"

namespace prg {

struct Transport {
    bool (*sendCommand)(std::uint8_t code);
    bool (*sendRequest)(const PrgRequest &request);
    bool (*sendData)(const std::uint8_t *data, std::uint32_t n);
    bool (*flush)();
    bool (*receiveByte)(std::uint8_t *byte);
    bool (*receiveReply)(PrgReply *reply);
    // After a failed command: drop whatever it left queued or unread.
    void (*abandon)();
};

extern const Transport kDirectTransport;
extern const Transport kDplTransport;

// Port of every serial and DPL call, set by Prg_SetPort.
std::uint8_t Port();

// How long the direct transport's Com_Read of n bytes waits at most under the
// read time-out in force: perByte * n + constant ms (0: no limit).
struct ReadLimit {
    std::uint32_t perByteMs;
    std::uint32_t constantMs;
};
ReadLimit CurrentReadLimit();

// The limits Com_Open sets (read total 200 ms per byte + 1000 ms).
inline constexpr ReadLimit kOpenReadLimit{200, 1000};

// Direct transport: data goes out in writes of at most this many bytes.
inline constexpr std::size_t kDirectBlock = 256;

// DPL transport limits.
inline constexpr std::size_t kDplQueueBytes = 511;
inline constexpr std::size_t kDplMessageMax = 255;
inline constexpr std::size_t kDplPollBuffer = 510;
// Pause between two polls of the Upgrade ring that found nothing.
inline constexpr int kDplPollPauseMs = 1;

// The DPL transport's reply wait: the monotonic clock it counts on and its
// pause between polls that found nothing. A fake (the fuzzer's) lets the
// wait pass without real time; null restores the real ones.
struct DplWaitSeam {
    std::uint64_t (*nowMs)();
    void (*pauseMs)(std::uint32_t ms);
};
void SetDplWaitSeam(const DplWaitSeam *seam);
// A pause of the programmer's own (both transports), through that seam.
void PauseMs(std::uint32_t ms);
// True once a stop has been asked through Prg_SetStopQuery.
bool StopAsked();

// Test seams for the DPL transport's state.
std::uint8_t DplNextSequence();
void DplResetForTest();
std::size_t DplQueued();

}  // namespace prg
