// The two exported log frame builders (Vardell and Tessaro layouts).
#include "linnox.h"
#include "log_frame_builder.h"

namespace {

using namespace linnox::dlog;

// Shared body of both exports, which differ only in the layout. It returns BuildFrame's result
// narrowed to 16 bits, or 0 when refused.
uint16_t Build(const FrameLayout &layout, uint16_t tag, const uint8_t *message, uint8_t *output)
{
    if (message == nullptr || output == nullptr) return 0;
    // An oversized payload is refused before BuildFrame runs, so a 0 result leaves output
    // untouched.
    if (PayloadLength(layout, message) > kMaxPayload) return 0;
    return static_cast<uint16_t>(BuildFrame(layout, tag, message, output));
}

}  // namespace

extern "C" LINNOX_API uint16_t Dlog_CreateVardellMsg(uint16_t tag, const uint8_t *message,
                                                     uint8_t *output)
{
    return Build(kVardellLayout, tag, message, output);
}

extern "C" LINNOX_API uint16_t Dlog_CreateTessaroMsg(uint16_t tag, const uint8_t *message,
                                                     uint8_t *output)
{
    return Build(kTessaroLayout, tag, message, output);
}
