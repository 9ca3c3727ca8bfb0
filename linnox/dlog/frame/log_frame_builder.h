#pragma once

// The one builder of log frames: Linnox's two exported builders, the
// simulated device and the tests all frame log messages here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dlog_frame.h"

namespace linnox::dlog {

// Where the layouts differ: the tag's byte order, the byte order of the
// payload length in header bytes 2 and 3, the header's size, and whether the
// frame is padded with 0xFF to a multiple of six bytes.
struct FrameLayout {
    bool tagHighFirst;
    bool lengthBigEndian;
    std::size_t headerSize;
    bool padded;
};

// As the device sends it and the recorder parses it (dlog_frame.h).
inline constexpr FrameLayout kDeviceLayout{true, true, kMessageHeaderSize, false};
// Dlog_CreateVardellMsg, and the recorder's info record.
inline constexpr FrameLayout kVardellLayout{false, false, 12, true};
// Dlog_CreateTessaroMsg.
inline constexpr FrameLayout kTessaroLayout{true, true, 10, true};

// The payload length that header bytes 2 and 3 of message give.
std::size_t PayloadLength(const FrameLayout &layout, const std::uint8_t *message);
// Writes length into header bytes 2 and 3 of message.
void WritePayloadLength(const FrameLayout &layout, std::size_t length, std::uint8_t *message);

// Frames a log message (header and payload) with its tag into output, which
// has room for the frame and five bytes of padding; returns the frame's length.
std::size_t BuildFrame(const FrameLayout &layout, std::uint16_t tag, const std::uint8_t *message,
                       std::uint8_t *output);

// The header bytes after the payload length, which no one interprets: eight
// in the 12-byte header, the first six of them in the 10-byte one.
using HeaderRest = std::array<std::uint8_t, 8>;

// A whole frame from the fields of its log message.
std::vector<std::uint8_t> MakeFrame(const FrameLayout &layout, std::uint16_t tag,
                                    std::uint8_t interfaceId, std::uint8_t primitiveId,
                                    std::span<const std::uint8_t> payload,
                                    const HeaderRest &rest = {});

}  // namespace linnox::dlog
