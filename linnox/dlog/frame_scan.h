#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Recognises one log frame at the start of a byte range. Shared by the
// recorder and linnox-dlog's file reader so both cut a stream the same way.
//
// Device frames carry their length big-endian. The recorder's own info record
// (tag 0, interface 47, primitive 5, header bytes 4 to 11 zero) is written in
// the Vardell layout with its length little-endian, and is taken that way
// when the bytes bear it out: the payload ends with its terminating zero and
// only 0xFF padding follows up to a multiple of 6 bytes.
namespace linnox::dlog {

enum class ScanResult {
    Frame,     // a whole frame of length bytes starts here
    NotFrame,  // no frame starts here: skip one byte
    NeedMore,  // a frame may start here but is not complete yet
};

struct Scan {
    ScanResult result;
    std::size_t length = 0;           // Frame: header, payload; padding not included
    bool littleEndianLength = false;  // Frame: the recorder's info record
};

// atEnd: no more bytes will follow, so an info record that cannot be
// completed is read as a device frame instead of waited for.
Scan ScanFrame(std::span<const std::uint8_t> bytes, bool atEnd);

// Rewrites the length of an info record found by ScanFrame big-endian, as
// frame callbacks read it. frame points at the sync word.
void NormaliseLength(std::uint8_t *frame, const Scan &scan);

}  // namespace linnox::dlog
