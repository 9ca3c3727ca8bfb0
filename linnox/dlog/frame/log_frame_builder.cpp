/*
 * Turns log messages into framed bytes under one of the FrameLayout variants. The payload length
 * in header bytes 2 and 3 is read and written in the layout's byte order, and that length decides
 * how many bytes BuildFrame copies. MakeFrame assembles a message from its fields and frames it
 * through BuildFrame.
 */
#include "log_frame_builder.h"

#include <algorithm>

namespace linnox::dlog {

namespace {

constexpr std::size_t kLengthAt = 2;  // in the log message's header

}  // namespace

std::size_t PayloadLength(const FrameLayout &layout, const std::uint8_t *message)
{
    const std::size_t first = message[kLengthAt];
    const std::size_t second = message[kLengthAt + 1];
    // Example: bytes 0x01 0x02 give 258 when big-endian and 513 when little-endian.
    return layout.lengthBigEndian ? (first << 8) | second : (second << 8) | first;
}

void WritePayloadLength(const FrameLayout &layout, std::size_t length, std::uint8_t *message)
{
    const auto high = static_cast<std::uint8_t>(length >> 8);
    const auto low = static_cast<std::uint8_t>(length & 0xFF);
    message[kLengthAt] = layout.lengthBigEndian ? high : low;
    message[kLengthAt + 1] = layout.lengthBigEndian ? low : high;
}

std::size_t BuildFrame(const FrameLayout &layout, std::uint16_t tag, const std::uint8_t *message,
                       std::uint8_t *output)
{
    std::copy(kSyncWord.begin(), kSyncWord.end(), output);
    const auto high = static_cast<std::uint8_t>(tag >> 8);
    const auto low = static_cast<std::uint8_t>(tag & 0xFF);
    output[kTagOffset] = layout.tagHighFirst ? high : low;
    output[kTagOffset + 1] = layout.tagHighFirst ? low : high;
    // The copy length comes from the message's own header bytes, so message must really hold
    // headerSize plus that many payload bytes.
    const std::size_t copied = layout.headerSize + PayloadLength(layout, message);
    std::copy_n(message, copied, output + kMessageOffset);
    // Example: a 12-byte header with a 5-byte payload gives n = 23, which one 0xFF pads to 24 when
    // layout.padded is set.
    std::size_t n = kMessageOffset + copied;
    while (layout.padded && n % kFrameUnit != 0) output[n++] = kPaddingByte;
    return n;
}

std::vector<std::uint8_t> MakeFrame(const FrameLayout &layout, std::uint16_t tag,
                                    std::uint8_t interfaceId, std::uint8_t primitiveId,
                                    std::span<const std::uint8_t> payload, const HeaderRest &rest)
{
    std::vector<std::uint8_t> message(layout.headerSize + payload.size());
    message[0] = interfaceId;
    message[1] = primitiveId;
    WritePayloadLength(layout, payload.size(), message.data());
    std::copy_n(rest.begin(), layout.headerSize - kLengthAt - 2, message.begin() + kLengthAt + 2);
    std::copy(payload.begin(), payload.end(),
              message.begin() + static_cast<long>(layout.headerSize));
    // The five extra bytes cover the most padding needed to reach a multiple of six; resize then
    // trims the buffer to the built length.
    std::vector<std::uint8_t> frame(kMessageOffset + message.size() + 5);
    frame.resize(BuildFrame(layout, tag, message.data(), frame.data()));
    return frame;
}

}  // namespace linnox::dlog
