#pragma once

// The far side of a DPL link for tests: stands on the master side of a
// pseudo-terminal, records every byte Linnox sends, parses its frames and
// answers them (ACK, NAK or nothing), and sends frames of its own, intact,
// damaged or split, as the test scripts them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "dpl_frame.h"

namespace testsupport {

class DplPeer {
   public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Answer { Ack, Nak, Ignore };

    struct Frame {
        std::uint8_t type;
        std::uint8_t lengthCode;
        Bytes payload;
        bool operator==(const Frame &) const = default;
    };

    // masterFd stays owned by the caller and must outlive the peer.
    explicit DplPeer(int masterFd);
    ~DplPeer();
    DplPeer(const DplPeer &) = delete;
    DplPeer &operator=(const DplPeer &) = delete;

    // How intact frames from Linnox are answered from now on (default Ack).
    void SetAnswer(Answer answer);

    // The frames of a message, as Linnox would cut it.
    static std::vector<Bytes> Encode(std::uint8_t type, std::span<const std::uint8_t> message);

    // Writes bytes as they are, in one go.
    bool Write(std::span<const std::uint8_t> bytes);
    // Writes a frame's first `split` bytes, pauses, then the rest.
    bool WriteSplit(std::span<const std::uint8_t> bytes, std::size_t split,
                    std::chrono::milliseconds pause);

    // Sends a message frame by frame, waiting up to ackWait for an ACK after
    // each frame and stopping at the first frame left unanswered. Returns the
    // number of frames acknowledged.
    std::size_t SendMessage(std::uint8_t type, std::span<const std::uint8_t> message,
                            std::chrono::milliseconds ackWait = std::chrono::milliseconds(1000));

    // Waits until the counts reach n; false on time-out.
    bool WaitAcks(std::size_t n, std::chrono::milliseconds timeout);
    bool WaitNaks(std::size_t n, std::chrono::milliseconds timeout);
    bool WaitFrames(std::size_t n, std::chrono::milliseconds timeout);

    std::size_t acks() const;           // ACK bytes received
    std::size_t naks() const;           // NAK bytes received
    std::vector<Frame> frames() const;  // intact frames received
    Bytes received() const;             // every byte received
    void ClearReceived();

   private:
    void ReadLoop();
    void OnByte(std::uint8_t byte);
    bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool()> &done);

    int fd_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::mutex writeMutex_;
    Answer answer_ = Answer::Ack;
    std::size_t acks_ = 0;
    std::size_t naks_ = 0;
    std::vector<Frame> frames_;
    Bytes received_;
    dpl::FrameParser parser_;  // reader thread only
    std::thread reader_;
};

}  // namespace testsupport
