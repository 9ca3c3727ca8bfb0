// Input of a recorder: append to the reassembly buffer, record, cut frames.
#include <algorithm>
#include <cstring>

#include "frame_scan.h"
#include "recorder_state.h"

namespace linnox::dlog {

namespace {

// Hands every complete frame to the callback. Returns false when a callback
// closed (or reopened) the recorder, so the caller must stop touching it.
bool ParsePending(RecorderSlot &slot, std::uint8_t port)
{
    const unsigned generation = slot.generation;
    while (slot.writePos - slot.readPos >= kFrameOverhead) {
        std::uint8_t *frame = slot.buffer.data() + slot.readPos;
        const Scan scan = ScanFrame({frame, slot.writePos - slot.readPos}, false);
        if (scan.result == ScanResult::NeedMore) break;  // the rest comes with a later input
        if (scan.result == ScanResult::NotFrame) {
            ++slot.readPos;
            continue;
        }
        NormaliseLength(frame, scan);
        if (Dlog_FrameCallback callback = slot.callback.load()) {
            const int tag = (frame[kTagOffset] << 8) | frame[kTagOffset + 1];
            callback(port, tag, frame + kMessageOffset);
            if (!slot.open || slot.generation != generation) return false;
        }
        slot.readPos += scan.length;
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

// Appends as much of data as fits (taken), records it and hands on the
// frames it completes. Returns false when a callback closed the recorder.
// After parsing at most one incomplete frame stays pending, so
// every call makes progress.
bool FeedPiece(RecorderSlot &slot, std::uint8_t port, const std::uint8_t *data, std::size_t length,
               std::size_t &taken)
{
    Compact(slot);
    taken = std::min(length, kReassemblySize - slot.writePos);
    if (taken != 0) std::memcpy(slot.buffer.data() + slot.writePos, data, taken);
    slot.writePos += taken;
    Rotate(slot);
    WriteToFile(slot, data, taken);
    return ParsePending(slot, port);
}

// Takes the input that frame callbacks gave while the pieces before it were
// parsed, in the order given; it may grow while it is taken.
bool FeedDeferred(RecorderSlot &slot, std::uint8_t port)
{
    while (slot.deferredLength != 0) {
        std::array<std::uint8_t, 512> chunk;
        const std::size_t n = std::min(chunk.size(), slot.deferredLength);
        std::memcpy(chunk.data(), slot.deferred.data(), n);
        std::memmove(slot.deferred.data(), slot.deferred.data() + n, slot.deferredLength - n);
        slot.deferredLength -= n;
        for (std::size_t done = 0, taken = 0; done < n; done += taken) {
            if (!FeedPiece(slot, port, chunk.data() + done, n - done, taken)) return false;
        }
    }
    return true;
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
    if (slot->parsing) {
        // Given from a frame callback of this port, while a frame in the
        // reassembly buffer is being handed on: moving the buffer now would
        // pull it from under the parser. Taken once the frames before it are
        // done; refused whole when it does not fit.
        if (length <= kDeferredCapacity - slot->deferredLength) {
            std::memcpy(slot->deferred.data() + slot->deferredLength, data, length);
            slot->deferredLength += length;
        }
        return;
    }
    slot->parsing = true;
    // An input larger than the free room is taken in pieces.
    std::size_t done = 0;
    do {
        std::size_t taken = 0;
        if (!FeedPiece(*slot, port, data + done, length - done, taken) ||
            !FeedDeferred(*slot, port)) {
            return;  // closed by a callback: the slot is no longer ours
        }
        done += taken;
    } while (done < length);
    slot->parsing = false;
}
