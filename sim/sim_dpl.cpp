/*
 * Implements the device's end of a DPL link. Feed passes each received byte to the frame parser
 * and returns only intact host frames, which the caller then judges through Answer; it handles
 * ACK, NAK and damaged frames itself. Send queues outgoing messages, and they go out one frame at
 * a time with at most one frame waiting for an ACK, which ackDeadline_ marks. Tick handles both
 * timeouts: a half-received frame, and an ACK that never came, where the frame is written again.
 * Deadline tells the driver when Tick next has work.
 */
#include "sim_dpl.h"

namespace lbtsim {

std::optional<DplEndpoint::Frame> DplEndpoint::Feed(std::uint8_t byte, TimePoint now,
                                                    std::vector<std::uint8_t> &out)
{
    lastByte_ = now;
    switch (parser_.Feed(byte)) {
        case dpl::FrameParser::Event::None:
            return std::nullopt;
        case dpl::FrameParser::Event::Ack:
            ++counters_.acksReceived;
            // An ACK with no frame outstanding is counted and otherwise ignored; otherwise the
            // current frame counts as delivered and the next frame, or the next message's first
            // frame, is written at once.
            if (ackDeadline_) {
                ackDeadline_.reset();
                ++frameIndex_;
                // Frames are counted per message, so once frameIndex_ reaches the message's frame
                // count the whole message has been delivered.
                if (frameIndex_ >= dpl::FrameCount(queue_.front().bytes.size())) {
                    ++counters_.messagesSent;
                    queue_.pop_front();
                    frameIndex_ = 0;
                }
                StartFrame(now, out);
            }
            return std::nullopt;
        case dpl::FrameParser::Event::Nak:
            // Like the host, wait out the ACK time before repeating.
            ++counters_.naksReceived;
            return std::nullopt;
        case dpl::FrameParser::Event::Damaged:
            ++counters_.framesDamaged;
            ++counters_.naksSent;
            // A damaged frame is NAKed here at once; it never reaches the caller, so Answer is not
            // called for it.
            out.push_back(dpl::kNak);
            return std::nullopt;
        case dpl::FrameParser::Event::Frame:
            ++counters_.framesReceived;
            return Frame{parser_.type(), parser_.lengthCode(), parser_.payload()};
    }
    return std::nullopt;
}

void DplEndpoint::Answer(Verdict verdict, std::vector<std::uint8_t> &out)
{
    switch (verdict) {
        case Verdict::Ack:
            ++counters_.acksSent;
            out.push_back(dpl::kAck);
            break;
        case Verdict::Nak:
            ++counters_.naksSent;
            out.push_back(dpl::kNak);
            break;
        case Verdict::Silent:
            ++counters_.framesIgnored;
            break;
    }
}

void DplEndpoint::Send(DplMessage message, TimePoint now, std::vector<std::uint8_t> &out)
{
    // A message that yields no frames is never queued, so the front of the queue always has at
    // least one frame to build.
    if (dpl::FrameCount(message.bytes.size()) == 0) return;
    queue_.push_back(std::move(message));
    // While a frame awaits its ACK, the new message only waits in the queue; the ACK branch of
    // Feed or the give-up branch of Tick starts it later.
    if (!ackDeadline_) StartFrame(now, out);
}

void DplEndpoint::StartFrame(TimePoint now, std::vector<std::uint8_t> &out)
{
    // Reached after the last message leaves the queue; the endpoint then stays idle with no ACK
    // deadline.
    if (queue_.empty()) return;
    frameLength_ = dpl::BuildFrame(queue_.front().type, queue_.front().bytes, frameIndex_, frame_);
    attempts_ = 0;
    WriteFrame(now, out);
}

void DplEndpoint::WriteFrame(TimePoint now, std::vector<std::uint8_t> &out)
{
    out.insert(out.end(), frame_.begin(), frame_.begin() + static_cast<long>(frameLength_));
    ++attempts_;
    ++counters_.framesSent;
    // The wait grows with the frame's time on the line: with a 250 ms ACK wait, 1 ms per byte and
    // a 20-byte frame, the deadline is 270 ms after the write.
    ackDeadline_ = now + ackWait_ + byteTime_ * static_cast<long>(frameLength_);
}

void DplEndpoint::Tick(TimePoint now, std::vector<std::uint8_t> &out)
{
    // Only a frame that has started and then gone quiet for kFrameByteTimeout is cut off; the
    // parser's Timeout decides whether that counts as damage worth a NAK.
    if (parser_.state() != dpl::FrameParser::State::Idle && now - lastByte_ >= kFrameByteTimeout) {
        if (parser_.Timeout() == dpl::FrameParser::Event::Damaged) {
            ++counters_.framesDamaged;
            ++counters_.naksSent;
            out.push_back(dpl::kNak);
        }
    }
    if (ackDeadline_ && now >= *ackDeadline_) {
        ackDeadline_.reset();
        // attempts_ includes the first write, so with kSendAttempts at 3 a frame is written once
        // and repeated at most twice.
        if (attempts_ < kSendAttempts) {
            ++counters_.repeats;
            WriteFrame(now, out);
        } else {
            ++counters_.messagesFailed;
            // Giving up drops the whole message, not just this frame, and the next message starts
            // from its first frame.
            queue_.pop_front();
            frameIndex_ = 0;
            StartFrame(now, out);
        }
    }
}

std::optional<TimePoint> DplEndpoint::Deadline() const
{
    // The earliest of the ACK deadline and the partial-frame timeout, or nothing when neither is
    // pending.
    std::optional<TimePoint> d = ackDeadline_;
    if (parser_.state() != dpl::FrameParser::State::Idle) {
        TimePoint t = lastByte_ + kFrameByteTimeout;
        if (!d || t < *d) d = t;
    }
    return d;
}

}  // namespace lbtsim
