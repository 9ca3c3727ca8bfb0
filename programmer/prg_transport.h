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

// Direct transport: data goes out in writes of at most this many bytes.
inline constexpr std::size_t kDirectBlock = 256;

// DPL transport limits.
inline constexpr std::size_t kDplQueueBytes = 511;
inline constexpr std::size_t kDplMessageMax = 255;
inline constexpr std::size_t kDplPollBuffer = 510;
inline constexpr int kDplPollAttempts = 1000;

// Test seams for the DPL transport's state.
std::uint8_t DplNextSequence();
void DplResetForTest();
std::size_t DplQueued();

}  // namespace prg
