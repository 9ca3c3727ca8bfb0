#pragma once

// The device's end of a DPL link: it parses the host's frames, answers them
// with ACK or NAK as told, and sends its own messages frame by frame, each
// frame repeated until the host acknowledges it (three attempts, as the host
// does).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "dpl_frame.h"
#include "nor_flash.h"
#include "sim_options.h"
#include "sim_report.h"

namespace lbtsim {

inline constexpr int kSendAttempts = 3;
// A frame that stops arriving this long is damaged.
inline constexpr std::chrono::milliseconds kFrameByteTimeout{1000};

class DplEndpoint {
   public:
    DplEndpoint(DplCounters &counters, std::chrono::milliseconds ackWait)
        : counters_(counters), ackWait_(ackWait)
    {
    }

    struct Frame {
        std::uint8_t type;
        std::uint8_t lengthCode;
        std::span<const std::uint8_t> payload;  // valid until the next feed
    };
    enum class Verdict { Ack, Nak, Silent };

    // An intact frame is handed back; the caller then calls Answer().
    std::optional<Frame> Feed(std::uint8_t byte, TimePoint now, std::vector<std::uint8_t> &out);
    void Answer(Verdict verdict, std::vector<std::uint8_t> &out);

    void Send(DplMessage message, TimePoint now, std::vector<std::uint8_t> &out);
    void Tick(TimePoint now, std::vector<std::uint8_t> &out);
    std::optional<TimePoint> Deadline() const;
    bool InFrame() const { return parser_.state() != dpl::FrameParser::State::Idle; }
    // Time one byte takes on the line, added to the ACK wait of each frame.
    void SetByteTime(SimClock::duration t) { byteTime_ = t; }

   private:
    void StartFrame(TimePoint now, std::vector<std::uint8_t> &out);
    void WriteFrame(TimePoint now, std::vector<std::uint8_t> &out);

    DplCounters &counters_;
    std::chrono::milliseconds ackWait_;
    dpl::FrameParser parser_;
    TimePoint lastByte_{};
    std::deque<DplMessage> queue_;
    std::size_t frameIndex_ = 0;
    int attempts_ = 0;
    std::optional<TimePoint> ackDeadline_;
    dpl::FrameBuffer frame_{};
    std::size_t frameLength_ = 0;
    SimClock::duration byteTime_{};
};

}  // namespace lbtsim
