/*
 * Decides whether a log frame starts at the front of a byte range and, if so, how long it is.
 * ScanFrame checks the sync word and a whole header first. A header that matches the recorder's
 * info record is tried with a little-endian length, confirmed by the terminating zero and 0xFF
 * padding. Otherwise, or when that reading fails, the length is read big-endian. NormaliseLength
 * later swaps an info record's length bytes so callers see one byte order.
 */
#include "frame_scan.h"

#include <algorithm>

#include "dlog_frame.h"

namespace linnox::dlog {

namespace {

constexpr std::size_t kLengthOffset = kMessageOffset + 2;
constexpr std::size_t kReservedOffset = kMessageOffset + 4;

bool HasInfoHeader(std::span<const std::uint8_t> b)
{
    return b[kTagOffset] == 0 && b[kTagOffset + 1] == 0 && b[kMessageOffset] == kInfoInterface &&
           b[kMessageOffset + 1] == kInfoPrimitive &&
           std::all_of(b.begin() + kReservedOffset, b.begin() + kFrameOverhead,
                       [](std::uint8_t x) { return x == 0; });
}

// The info record reading: Frame, NotFrame (the bytes contradict it) or
// NeedMore.
Scan ScanInfoRecord(std::span<const std::uint8_t> b)
{
    const std::size_t payload = b[kLengthOffset] | std::size_t{b[kLengthOffset + 1]} << 8;
    // Unlike the device reading below, a zero length is refused here, because the payload must
    // hold at least its terminating zero.
    if (payload == 0 || payload > kMaxPayload) return {ScanResult::NotFrame};
    const std::size_t end = kFrameOverhead + payload;
    // Rounds up to a multiple of 6: end 30 stays 30, and end 31 becomes 36.
    const std::size_t padded = (end + 5) / 6 * 6;
    if (b.size() < padded) return {ScanResult::NeedMore};
    // With end 31, byte 30 must be 0 and bytes 31 to 35 must all be 0xFF.
    const bool fits = b[end - 1] == 0 && std::all_of(b.begin() + static_cast<long>(end),
                                                     b.begin() + static_cast<long>(padded),
                                                     [](std::uint8_t x) { return x == 0xFF; });
    if (!fits) return {ScanResult::NotFrame};
    return {ScanResult::Frame, end, true};
}

}  // namespace

Scan ScanFrame(std::span<const std::uint8_t> b, bool atEnd)
{
    // At the end of input, no sync word can be completed, so one byte is skipped.
    if (b.size() < kSyncWord.size()) return {atEnd ? ScanResult::NotFrame : ScanResult::NeedMore};
    if (!std::equal(kSyncWord.begin(), kSyncWord.end(), b.begin())) return {ScanResult::NotFrame};
    if (b.size() < kFrameOverhead) return {ScanResult::NeedMore};
    if (HasInfoHeader(b)) {
        const Scan info = ScanInfoRecord(b);
        if (info.result == ScanResult::Frame) return info;
        // A failed info reading, or one still incomplete at the end, falls through to the
        // big-endian device reading of the same header.
        if (info.result == ScanResult::NeedMore && !atEnd) return info;
    }
    const std::size_t payload = std::size_t{b[kLengthOffset]} << 8 | b[kLengthOffset + 1];
    if (payload > kMaxPayload) return {ScanResult::NotFrame};
    const std::size_t length = kFrameOverhead + payload;
    if (b.size() < length) return {ScanResult::NeedMore};
    return {ScanResult::Frame, length, false};
}

void NormaliseLength(std::uint8_t *frame, const Scan &scan)
{
    if (!scan.littleEndianLength) return;
    std::swap(frame[kLengthOffset], frame[kLengthOffset + 1]);
}

}  // namespace linnox::dlog
