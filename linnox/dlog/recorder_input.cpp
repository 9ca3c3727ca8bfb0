// Input of a recorder: append to the reassembly buffer, record, cut frames.
#include <algorithm>
#include <cstring>

#include "recorder_state.h"

namespace linnox::dlog {

namespace {

std::size_t ReadLength(const std::uint8_t *frame)
{
    return (std::size_t{frame[8]} << 8) | frame[9];
}

// Hands every complete frame to the callback. Returns false when a callback
// closed (or reopened) the recorder, so the caller must stop touching it.
bool ParsePending(RecorderSlot &slot, std::uint8_t port)
{
    const unsigned generation = slot.generation;
    while (slot.writePos - slot.readPos >= kFrameOverhead) {
        const std::uint8_t *frame = slot.buffer.data() + slot.readPos;
        if (!std::equal(kSyncWord.begin(), kSyncWord.end(), frame)) {
            ++slot.readPos;
            continue;
        }
        const std::size_t payload = ReadLength(frame);
        if (payload > kMaxPayload) {
            ++slot.readPos;
            continue;
        }
        const std::size_t end = slot.readPos + kFrameOverhead + payload;
        if (end > slot.writePos) break;  // the rest comes with a later input
        if (Dlog_FrameCallback callback = slot.callback.load()) {
            const int tag = (frame[kTagOffset] << 8) | frame[kTagOffset + 1];
            callback(port, tag, slot.buffer.data() + slot.readPos + kMessageOffset);
            if (!slot.open || slot.generation != generation) return false;
        }
        slot.readPos = end;
    }
    return true;
}

void Compact(RecorderSlot &slot)
{
    const std::size_t pending = slot.writePos - slot.readPos;
    if (pending != 0 && slot.readPos != 0) {
        std::memmove(slot.buffer.data(), slot.buffer.data() + slot.readPos, pending);
    }
    slot.readPos = 0;
    slot.writePos = pending;
}

}  // namespace

}  // namespace linnox::dlog

using namespace linnox::dlog;

extern "C" LINNOX_API void Dlog_InputData(uint8_t port, uint16_t length, uint8_t *data)
{
    RecorderSlot *slot = FindSlot(port);
    if (slot == nullptr || (data == nullptr && length != 0)) return;
    std::lock_guard lock(slot->inputLock);
    if (!slot->open || slot->port != port) return;
    // An input larger than the free room is taken in pieces; after parsing,
    // at most one incomplete frame stays pending, so every piece makes room.
    std::size_t done = 0;
    do {
        Compact(*slot);
        const std::size_t piece =
            std::min<std::size_t>(length - done, kReassemblySize - slot->writePos);
        if (piece != 0) std::memcpy(slot->buffer.data() + slot->writePos, data + done, piece);
        slot->writePos += piece;
        Rotate(*slot);
        WriteToFile(*slot, data + done, piece);
        if (!ParsePending(*slot, port)) return;
        done += piece;
    } while (done < length);
}
