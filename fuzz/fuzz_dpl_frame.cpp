// The DPL receive parser on arbitrary line input, and every message built by
// the frame builder parsed back intact.
//
// Input: byte 0 is a marker that stands for a read time-out wherever it
// appears later; the rest is the line. The line bytes are also taken as one
// message whose frames must parse back to exactly its pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dpl_frame.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

void ParseLine(const std::uint8_t *data, std::size_t size)
{
    const std::uint8_t timeoutMarker = data[0];
    dpl::FrameParser parser;
    dpl::PieceJoiner joiner;
    for (std::size_t k = 1; k < size; ++k) {
        const auto event = data[k] == timeoutMarker ? parser.Timeout() : parser.Feed(data[k]);
        if (event != dpl::FrameParser::Event::Frame) continue;
        Require(dpl::IsServiceType(parser.type()));
        Require(parser.payload().size() == dpl::PieceLength(parser.lengthCode()));
        const auto place = joiner.Place(parser.type(), parser.lengthCode());
        Require(place.offset + parser.payload().size() == place.length);
        Require(place.length <= dpl::kSlotBytes);
        Require(place.completesMessage == parser.isLastPiece());
    }
}

void RoundTrip(std::uint8_t type, std::span<const std::uint8_t> message)
{
    const std::size_t frames = dpl::FrameCount(message.size());
    if (message.empty()) {
        Require(frames == 0);
        return;
    }
    dpl::FrameParser parser;
    dpl::FrameBuffer frame;
    std::size_t offset = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t n = dpl::BuildFrame(type, message, k, frame);
        Require(n >= 5 && n <= dpl::kMaxFrame);
        auto event = dpl::FrameParser::Event::None;
        for (std::size_t b = 0; b < n; ++b) {
            Require(event == dpl::FrameParser::Event::None);
            event = parser.Feed(frame[b]);
        }
        Require(event == dpl::FrameParser::Event::Frame);
        Require(parser.type() == type);
        const auto piece = parser.payload();
        Require(offset + piece.size() <= message.size());
        for (std::size_t b = 0; b < piece.size(); ++b) Require(piece[b] == message[offset + b]);
        offset += piece.size();
        Require(parser.isLastPiece() == (k + 1 == frames));
    }
    Require(offset == message.size());
    Require(dpl::BuildFrame(type, message, frames, frame) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    ParseLine(data, size);
    RoundTrip(dpl::kTypeUpgrade, std::span<const std::uint8_t>(data + 1, size - 1));
    return 0;
}
