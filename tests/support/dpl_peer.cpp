/*
 * A reader thread feeds each byte from the descriptor to a frame parser and records it, counting
 * ACK and NAK bytes and keeping intact frames under mutex_, and it answers each intact frame as
 * SetAnswer chose. The test thread writes through Write, which shares writeMutex_ with the
 * reader's replies, and blocks in the Wait methods on cv_, which OnByte notifies after every byte.
 */
#include "dpl_peer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace testsupport {

using namespace std::chrono_literals;

// The thread starts in the initializer list; reader_ is declared last, so every member it uses is
// already built.
DplPeer::DplPeer(int masterFd) : fd_(masterFd), reader_([this] { ReadLoop(); }) {}

DplPeer::~DplPeer()
{
    stop_.store(true);
    // ReadLoop checks stop_ after each poll of at most 20 ms, so the join returns soon after.
    reader_.join();
}

void DplPeer::SetAnswer(Answer answer)
{
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<DplPeer::Bytes> DplPeer::Encode(std::uint8_t type,
                                            std::span<const std::uint8_t> message)
{
    std::vector<Bytes> out;
    dpl::FrameBuffer buf;
    for (std::size_t k = 0; k < dpl::FrameCount(message.size()); ++k) {
        // buf is reused for each frame, and only its first n bytes are copied out.
        const std::size_t n = dpl::BuildFrame(type, message, k, buf);
        out.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

bool DplPeer::Write(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN on a full non-blocking descriptor, an interrupt or a zero write waits up to a
        // second for room; any other error, or that wait running out, returns false.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
}

bool DplPeer::WriteSplit(std::span<const std::uint8_t> bytes, std::size_t split,
                         std::chrono::milliseconds pause)
{
    if (!Write(bytes.first(split))) return false;
    std::this_thread::sleep_for(pause);
    return Write(bytes.subspan(split));
}

std::size_t DplPeer::SendMessage(std::uint8_t type, std::span<const std::uint8_t> message,
                                 std::chrono::milliseconds ackWait)
{
    std::size_t acked = 0;
    for (const Bytes &frame : Encode(type, message)) {
        // The count is taken before writing, so an ACK that arrives before WaitAcks runs still
        // counts. A NAK does not raise it, so a NAKed frame waits out ackWait and ends the loop:
        // with three frames and the second NAKed, the result is 1.
        const std::size_t before = acks();
        if (!Write(frame) || !WaitAcks(before + 1, ackWait)) break;
        ++acked;
    }
    return acked;
}

bool DplPeer::WaitFor(std::chrono::milliseconds timeout, const std::function<bool()> &done)
{
    std::unique_lock lock(mutex_);
    // The predicate runs under mutex_, and wait_for returns its last result, so a count reached
    // exactly at the time-out still gives true.
    return cv_.wait_for(lock, timeout, done);
}

bool DplPeer::WaitAcks(std::size_t n, std::chrono::milliseconds timeout)
{
    return WaitFor(timeout, [&] { return acks_ >= n; });
}

bool DplPeer::WaitNaks(std::size_t n, std::chrono::milliseconds timeout)
{
    return WaitFor(timeout, [&] { return naks_ >= n; });
}

bool DplPeer::WaitFrames(std::size_t n, std::chrono::milliseconds timeout)
{
    return WaitFor(timeout, [&] { return frames_.size() >= n; });
}

std::size_t DplPeer::acks() const
{
    std::lock_guard lock(mutex_);
    return acks_;
}

std::size_t DplPeer::naks() const
{
    std::lock_guard lock(mutex_);
    return naks_;
}

std::vector<DplPeer::Frame> DplPeer::frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

DplPeer::Bytes DplPeer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void DplPeer::ClearReceived()
{
    std::lock_guard lock(mutex_);
    // Counts restart at zero, so later Wait calls count only new bytes; the parser's state is
    // kept.
    acks_ = naks_ = 0;
    frames_.clear();
    received_.clear();
}

void DplPeer::OnByte(std::uint8_t byte)
{
    using Event = dpl::FrameParser::Event;
    // The parser is fed outside mutex_ because only the reader thread uses it.
    const Event e = parser_.Feed(byte);
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        received_.push_back(byte);
        switch (e) {
            case Event::Ack:
                ++acks_;
                break;
            case Event::Nak:
                ++naks_;
                break;
            case Event::Frame:
                frames_.push_back({parser_.type(), parser_.lengthCode(),
                                   Bytes(parser_.payload().begin(), parser_.payload().end())});
                break;
            case Event::None:
            case Event::Damaged:
                break;
        }
        // The answer is copied under the lock and the reply is written after the lock is released,
        // so waiters are not held up by a write that can poll for a second. Damaged frames get no
        // reply.
        answer = answer_;
    }
    cv_.notify_all();
    if (e != Event::Frame || answer == Answer::Ignore) return;
    const std::uint8_t reply = answer == Answer::Ack ? dpl::kAck : dpl::kNak;
    Write(std::span(&reply, 1));
}

void DplPeer::ReadLoop()
{
    auto lastByte = std::chrono::steady_clock::now();
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            std::uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) OnByte(buf[i]);
            if (n > 0)
                lastByte = std::chrono::steady_clock::now();
            else
                std::this_thread::sleep_for(5ms);  // far side hung up
            continue;
        }
        // On a hang-up poll returns at once, so this pause keeps the loop from spinning.
        if (p.revents & (POLLHUP | POLLERR)) std::this_thread::sleep_for(5ms);
        // A frame from Linnox never pauses: a half frame after a quiet spell
        // is dropped so the next one parses.
        if (std::chrono::steady_clock::now() - lastByte > 300ms) parser_.Timeout();
    }
}

}  // namespace testsupport
