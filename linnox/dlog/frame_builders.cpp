// The two exported log frame builders (Vardell and Tessaro layouts).
#include <cstring>

#include "dlog_frame.h"
#include "linnox.h"

namespace {

using linnox::dlog::kFrameUnit;
using linnox::dlog::kMaxPayload;
using linnox::dlog::kMessageOffset;
using linnox::dlog::kTagOffset;

struct Layout {
    bool tagHighFirst;
    bool lengthBigEndian;
    std::size_t headerSize;
};

constexpr Layout kVardell{false, false, 12};
constexpr Layout kTessaro{true, true, 10};

uint16_t Build(const Layout &layout, uint16_t tag, const uint8_t *message, uint8_t *output)
{
    if (message == nullptr || output == nullptr) return 0;
    const std::size_t length = layout.lengthBigEndian ? (std::size_t{message[2]} << 8) | message[3]
                                                      : (std::size_t{message[3]} << 8) | message[2];
    if (length > kMaxPayload) return 0;
    std::memcpy(output, linnox::dlog::kSyncWord.data(), linnox::dlog::kSyncWord.size());
    const auto high = static_cast<uint8_t>(tag >> 8);
    const auto low = static_cast<uint8_t>(tag & 0xFF);
    output[kTagOffset] = layout.tagHighFirst ? high : low;
    output[kTagOffset + 1] = layout.tagHighFirst ? low : high;
    const std::size_t copied = layout.headerSize + length;
    std::memcpy(output + kMessageOffset, message, copied);
    std::size_t n = kMessageOffset + copied;
    if (n % kFrameUnit != 0) {
        const std::size_t pad = kFrameUnit - n % kFrameUnit;
        std::memset(output + n, linnox::dlog::kPaddingByte, pad);
        n += pad;
    }
    return static_cast<uint16_t>(n);
}

}  // namespace

extern "C" LINNOX_API uint16_t Dlog_CreateVardellMsg(uint16_t tag, const uint8_t *message,
                                                     uint8_t *output)
{
    return Build(kVardell, tag, message, output);
}

extern "C" LINNOX_API uint16_t Dlog_CreateTessaroMsg(uint16_t tag, const uint8_t *message,
                                                     uint8_t *output)
{
    return Build(kTessaro, tag, message, output);
}
