/*
 * Builds and parses DPL frames. A message is cut into pieces of at most 255 bytes, and each piece
 * travels as type, length code, payload, an XOR check and an end byte. FrameParser takes one
 * received byte at a time through Idle, Length, Payload, Check and End, and reports Ack, Nak,
 * Frame or Damaged. Timeout drops a frame that was cut off. PieceJoiner keeps one pending mark per
 * link, which lets it put up to two pieces into one slot and mark longer messages for dropping.
 */
#include "dpl_frame.h"

#include <algorithm>

namespace dpl {

std::size_t FrameCount(std::size_t messageLength)
{
    // An empty message or one over 65535 bytes needs 0 frames. Otherwise the count is rounded up:
    // 600 bytes gives (600 + 254) / 255 = 3 frames of 255, 255 and 90 bytes.
    if (messageLength == 0 || messageLength > kMaxMessage) return 0;
    return (messageLength + kMaxPiece - 1) / kMaxPiece;
}

std::size_t BuildFrame(std::uint8_t type, std::span<const std::uint8_t> message, std::size_t index,
                       std::span<std::uint8_t, kMaxFrame> out)
{
    const std::size_t frames = FrameCount(message.size());
    if (index >= frames) return 0;
    const std::size_t start = index * kMaxPiece;
    const std::size_t n = std::min(kMaxPiece, message.size() - start);
    const bool last = index + 1 == frames;
    // Only the last piece carries its length, so a full last piece keeps the code 255 and is never
    // taken for a continued one. A 510-byte message goes out as code 0, then code 255.
    const auto lengthCode = static_cast<std::uint8_t>(last ? n : 0);

    out[0] = type;
    out[1] = lengthCode;
    // The check covers the type, the length code and every payload byte, but not the end byte.
    std::uint8_t check = type ^ lengthCode;
    for (std::size_t i = 0; i < n; ++i) {
        out[2 + i] = message[start + i];
        check ^= message[start + i];
    }
    out[2 + n] = check;
    out[3 + n] = kEnd;
    // A last piece of 90 bytes makes a 94-byte frame.
    return n + kFrameOverhead;
}

FrameParser::Event FrameParser::Feed(std::uint8_t byte)
{
    switch (state_) {
        case State::Idle:
            // Between frames, a byte that is not a service type, ACK or NAK is skipped without an
            // event.
            if (IsServiceType(byte)) {
                type_ = byte;
                check_ = byte;
                count_ = 0;
                state_ = State::Length;
                return Event::None;
            }
            if (byte == kAck) return Event::Ack;
            if (byte == kNak) return Event::Nak;
            return Event::None;
        case State::Length:
            lengthCode_ = byte;
            check_ ^= byte;
            state_ = State::Payload;
            return Event::None;
        case State::Payload:
            check_ ^= byte;
            payload_[count_++] = byte;
            // Count is at least 1 here, so a length code of 0 never matches it. A continued piece
            // ends at the 255-byte bound instead.
            if (count_ == lengthCode_ || count_ == kMaxPiece) state_ = State::Check;
            return Event::None;
        case State::Check:
            // After a failed check the parser is already Idle, so the sender's end byte that
            // follows is skipped as noise.
            if (byte != check_) {
                state_ = State::Idle;
                return Event::Damaged;
            }
            state_ = State::End;
            return Event::None;
        case State::End:
            state_ = State::Idle;
            return byte == kEnd ? Event::Frame : Event::Damaged;
    }
    return Event::None;
}

FrameParser::Event FrameParser::Timeout()
{
    // A partial frame of any kind is reported as Damaged, so the caller answers NAK.
    switch (state_) {
        case State::Idle:
            return Event::None;
        case State::Length:
        case State::Payload:
        case State::Check:
        case State::End:
            state_ = State::Idle;
            return Event::Damaged;
    }
    return Event::None;
}

PieceJoiner::Placement PieceJoiner::Place(std::uint8_t type, std::uint8_t lengthCode)
{
    const bool joins = pending_ && pendingType_ == type;
    if (lengthCode == 0) {
        overlong_ = joins;  // a third continued piece or later one
        pending_ = true;
        pendingType_ = type;
        // A second continued piece of the same type fills the slot up to 510 bytes and starts an
        // overlong message. Example with codes 0, 0, 10: {0, 255}, then {255, 510, overlong}, then
        // {255, 265, complete, overlong}.
        return joins ? Placement{kMaxPiece, kSlotBytes, false, true}
                     : Placement{0, kMaxPiece, false, false};
    }
    const bool overlong = joins && overlong_;
    pending_ = false;
    overlong_ = false;
    const std::size_t offset = joins ? kMaxPiece : 0;
    // After a pending continued piece, a last piece with code 40 lands at offset 255 and gives a
    // slot length of 295.
    return {offset, offset + lengthCode, true, overlong};
}

}  // namespace dpl
