#pragma once

// Where each command of an upgrade, and the device's answer to it, lie in
// the bytes of each direction of the line, so that a fault injected at a
// byte position (lbtsim's in:N and out:N) is named by the command and the
// field it hits, and follows them when the image or the encoding changes.
//
// The run is that of the built-in image on hardware 4000, met in its
// programmer (lbtsim --start-in-programmer): PING and GETID of the check,
// PING and GETID of the run's own check, ERASESECT of the info block, then
// ERASESECT, the WRITEBUFF blocks and WRITESECT of the first sector the
// image uses. Over DPL every frame is acknowledged at once by a single byte.

#include <cstdint>

namespace reliability {

enum class Command {
    FirstPing,
    FirstGetId,
    SecondPing,
    SecondGetId,
    InfoBlockErase,
    FirstSectorErase,
    FirstSectorWriteBuff,  // the first piece of its first block
    FirstSectorWrite,
};

// The host's bytes of a command.
struct HostBytes {
    std::uint32_t start = 0;    // its first byte (DPL: its first frame's)
    std::uint32_t request = 0;  // byte 0 of its request block
    std::uint32_t data = 0;     // byte 0 of its data (WRITEBUFF)
    std::uint32_t dataBytes = 0;
    std::uint32_t end = 0;  // one past its last byte (DPL: past its answer's ACK)
};

// The device's bytes of its answer.
struct DeviceBytes {
    std::uint32_t start = 0;  // the echo (DPL: the answer frame's first byte)
    std::uint32_t echo = 0;
    std::uint32_t reply = 0;  // byte 0 of the reply block; PING has none
};

HostBytes SentBytes(Command command, bool dpl);
DeviceBytes AnswerBytes(Command command, bool dpl);

enum class RequestField { BuffAddr, FlashAddr };

// Where bit `bit` of a request field travels: a byte of the request block's
// wire form and a bit in that byte.
struct WireBit {
    std::uint32_t byte = 0;
    int bit = 0;
};

WireBit RequestWireBit(RequestField field, int bit);

}  // namespace reliability
