#pragma once

// DPL frames without a port or a thread: the wire constants, the frame
// builder, the receive parser and the rule that joins two pieces.
//
// Sending a message:
//   dpl::FrameBuffer frame;
//   for (std::size_t k = 0; k < dpl::FrameCount(msg.size()); ++k) {
//       std::size_t n = dpl::BuildFrame(dpl::kTypeUpgrade, msg, k, frame);
//       write(frame.data(), n);  // then wait for kAck
//   }
//
// Receiving, one byte or one read time-out at a time:
//   dpl::FrameParser parser;
//   switch (got ? parser.Feed(byte) : parser.Timeout()) {
//   case dpl::FrameParser::Event::Frame:   // parser.type(), parser.payload()
//   case dpl::FrameParser::Event::Damaged: // answer kNak
//   ...
//   }
//
// Joining: PieceJoiner::Place(type, lengthCode) says at which offset of the
// service's next free slot a piece goes and whether the slot is complete.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dpl {

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kEnd = 0x03;

inline constexpr std::size_t kMaxPiece = 255;     // payload bytes of one frame
inline constexpr std::size_t kFrameOverhead = 4;  // type, length code, check, end
inline constexpr std::size_t kMaxFrame = kMaxPiece + kFrameOverhead;
inline constexpr std::size_t kSlotBytes = 2 * kMaxPiece;  // a receiver joins two pieces
inline constexpr std::size_t kMaxMessage = 65535;
static_assert(kMaxFrame == 259 && kSlotBytes == 510);

inline constexpr std::uint8_t kTypeDlog = 0x01;
inline constexpr std::uint8_t kTypeTpi = 0x02;
inline constexpr std::uint8_t kTypeDatafax = 0x04;
inline constexpr std::uint8_t kTypeUpgrade = 0x05;
inline constexpr std::uint8_t kTypeStdio = 0x07;
inline constexpr std::uint8_t kTypeIpBase = 0x80;  // Ip sub-channel k travels as 0x80 + k
inline constexpr std::uint8_t kIpFirstSub = 1;
inline constexpr std::uint8_t kIpLastSub = 7;

constexpr bool IsIpSubchannel(std::uint8_t sub)
{
    return sub >= kIpFirstSub && sub <= kIpLastSub;
}

constexpr bool IsIpType(std::uint8_t b)
{
    return b >= kTypeIpBase + kIpFirstSub && b <= kTypeIpBase + kIpLastSub;
}

constexpr bool IsServiceType(std::uint8_t b)
{
    return b == kTypeDlog || b == kTypeTpi || b == kTypeDatafax || b == kTypeUpgrade ||
           b == kTypeStdio || IsIpType(b);
}

// Payload bytes carried by a frame with this length code (0 means a full,
// continued piece).
constexpr std::size_t PieceLength(std::uint8_t lengthCode)
{
    return lengthCode == 0 ? kMaxPiece : lengthCode;
}

using FrameBuffer = std::array<std::uint8_t, kMaxFrame>;

// Frames needed for a message of this length; 0 for a message that cannot be
// sent (empty or longer than kMaxMessage).
std::size_t FrameCount(std::size_t messageLength);

// Builds frame `index` of `message` into `out` and returns its length (5 to
// 259). Returns 0 and writes nothing for an empty or too long message or an
// index past the last frame.
std::size_t BuildFrame(std::uint8_t type, std::span<const std::uint8_t> message, std::size_t index,
                       std::span<std::uint8_t, kMaxFrame> out);

// The receiver's parser. Every byte inside a frame is frame content, whatever
// its value; outside a frame only type codes, ACK and NAK mean anything.
class FrameParser {
   public:
    enum class State { Idle, Length, Payload, Check, End };
    enum class Event {
        None,     // nothing to act on yet
        Ack,      // an ACK byte between frames
        Nak,      // a NAK byte between frames
        Frame,    // an intact frame: type(), lengthCode(), payload()
        Damaged,  // a frame broke off or failed its check or end byte: answer NAK
    };

    Event Feed(std::uint8_t byte);
    // Nothing arrived within the read time-out.
    Event Timeout();

    State state() const { return state_; }
    std::uint8_t type() const { return type_; }
    std::uint8_t lengthCode() const { return lengthCode_; }
    bool isLastPiece() const { return lengthCode_ != 0; }
    // The payload of the last intact frame; valid until the next frame's
    // payload starts to arrive.
    std::span<const std::uint8_t> payload() const { return {payload_.data(), count_}; }

   private:
    State state_ = State::Idle;
    std::uint8_t type_ = 0;
    std::uint8_t lengthCode_ = 0;
    std::uint8_t check_ = 0;
    std::size_t count_ = 0;
    std::array<std::uint8_t, kMaxPiece> payload_{};
};

// Where a received piece goes in its service's next free slot. One pending
// mark and type serve every service of a link: a continued piece (length
// code 0) lands at offset 0 and marks the type pending; a last piece lands at
// offset 255 when its type is pending, else at 0, and completes the slot.
// A slot holds two pieces: a continued piece that follows a pending one of
// its type starts a message too long for a slot, whose pieces are marked
// overlong up to and including its last piece, so that the receiver drops
// the whole message rather than hand out its tail as if it were all of it.
class PieceJoiner {
   public:
    struct Placement {
        std::size_t offset;     // where the payload goes in the slot
        std::size_t length;     // slot length after the piece (offset + payload)
        bool completesMessage;  // the message ends with this piece
        bool overlong;          // the piece belongs to a message over kSlotBytes: drop it
    };

    Placement Place(std::uint8_t type, std::uint8_t lengthCode);
    void Clear()
    {
        pending_ = false;
        overlong_ = false;
    }
    bool pending() const { return pending_; }

   private:
    bool pending_ = false;
    bool overlong_ = false;
    std::uint8_t pendingType_ = 0;
};

}  // namespace dpl
