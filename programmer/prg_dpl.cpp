// DPL transport: the command bytes travel as messages on the link's Upgrade
// channel, each command preceded by a sequence number. A command is queued
// whole, then sent in messages of at most 255 bytes; replies are read from
// the channel's messages as one byte stream.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "linnox.h"
#include "prg.h"
#include "prg_transport.h"

namespace prg {
namespace {

struct DplState {
    std::uint8_t sequence = 0;
    std::array<std::uint8_t, kDplQueueBytes> out{};
    std::size_t outCount = 0;
    std::array<std::uint8_t, kDplQueueBytes> in{};
    std::size_t inStart = 0;
    std::size_t inCount = 0;
};

DplState state;

std::uint64_t SteadyNowMs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

void SleepMs(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

constexpr DplWaitSeam kRealWait{SteadyNowMs, SleepMs};
const DplWaitSeam *waitSeam = &kRealWait;
int (*stopQuery)() = nullptr;

// A command is refused before anything is sent if it does not fit the queue
// whole; a larger transfer is split by Prg_WriteBuff.
static_assert(2 + kRequestWire + DataWireSize(427) <= kDplQueueBytes);
static_assert(2 + kRequestWire + DataWireSize(428) > kDplQueueBytes);

// Drops what an earlier exchange left: unread bytes and queued messages.
void DiscardStaleInput()
{
    state.inStart = 0;
    state.inCount = 0;
    std::array<std::uint8_t, kDplPollBuffer> message;
    std::uint16_t length = 0;
    // Bounded, so a device that keeps talking cannot hold the caller here.
    for (int i = 0; i < 4096 && Dpl_UpgradePollMsg(Port(), &length, message.data()); ++i) {
    }
}

// Queues one group of raw bytes; false when it does not fit.
bool DplQueue(const std::uint8_t *bytes, std::size_t n)
{
    if (n > state.out.size() - state.outCount) return false;
    std::memcpy(state.out.data() + state.outCount, bytes, n);
    state.outCount += n;
    return true;
}

// The queue is empty here: a sent command emptied it, a failed one was
// abandoned.
bool SendCommand(std::uint8_t code)
{
    DiscardStaleInput();
    const std::uint8_t sequence = state.sequence;
    if (!DplQueue(&sequence, 1)) return false;
    ++state.sequence;
    return DplQueue(&code, 1);
}

bool SendRequest(const PrgRequest &request)
{
    auto wire = EncodeRequest(request);
    return DplQueue(wire.data(), wire.size());
}

bool SendData(const std::uint8_t *data, std::uint32_t n)
{
    const std::uint32_t groups = DataWireSize(n) / std::uint32_t(kGroupWire);
    for (std::uint32_t g = 0; g < groups; ++g) {
        WireGroup wire = EncodeDataGroup(data, n, g);
        if (!DplQueue(wire.data(), wire.size())) return false;
    }
    return true;
}

bool Flush()
{
    std::size_t sent = 0;
    while (sent < state.outCount) {
        const std::size_t piece = std::min(kDplMessageMax, state.outCount - sent);
        if (!Dpl_UpgradeSendMsg(Port(), std::uint16_t(piece), state.out.data() + sent))
            return false;
        sent += piece;
    }
    state.outCount = 0;
    return true;
}

// Waits until n bytes are held, appending Upgrade messages as they come.
// The wait ends when the direct transport's read of the same n bytes would
// give up under the read time-out in force, counted on the monotonic clock
// (a count of polls would last as long as the system's sleeps happen to).
bool Take(std::uint8_t *bytes, std::size_t n)
{
    const ReadLimit limit = CurrentReadLimit();
    const std::uint64_t waitMs = std::uint64_t{limit.perByteMs} * n + limit.constantMs;
    const std::uint64_t deadline = waitSeam->nowMs() + waitMs;
    std::array<std::uint8_t, kDplPollBuffer> message;
    while (state.inCount < n) {
        std::uint16_t length = 0;
        if (!Dpl_UpgradePollMsg(Port(), &length, message.data())) {
            // Strictly later: the clock counts whole milliseconds, so this
            // never gives up before waitMs have really passed.
            if (waitMs != 0 && waitSeam->nowMs() > deadline) return false;
            if (stopQuery != nullptr && stopQuery() != 0) return false;
            waitSeam->pauseMs(kDplPollPauseMs);
            continue;
        }
        if (length > kDplPollBuffer || length > kDplQueueBytes - state.inCount) return false;
        if (state.inStart + state.inCount + length > state.in.size()) {
            std::memmove(state.in.data(), state.in.data() + state.inStart, state.inCount);
            state.inStart = 0;
        }
        std::memcpy(state.in.data() + state.inStart + state.inCount, message.data(), length);
        state.inCount += length;
    }
    std::memcpy(bytes, state.in.data() + state.inStart, n);
    state.inStart += n;
    state.inCount -= n;
    if (state.inCount == 0) state.inStart = 0;
    return true;
}

bool ReceiveByte(std::uint8_t *byte)
{
    return Take(byte, 1);
}

bool ReceiveReply(PrgReply *reply)
{
    std::array<std::uint8_t, kReplyWire> wire{};
    if (!Take(wire.data(), wire.size())) return false;
    *reply = DecodeReply(wire);
    return true;
}

void Abandon()
{
    state.outCount = 0;
    state.inStart = 0;
    state.inCount = 0;
}

}  // namespace

std::size_t DplQueued()
{
    return state.outCount;
}

std::uint8_t DplNextSequence()
{
    return state.sequence;
}

bool StopAsked()
{
    return stopQuery != nullptr && stopQuery() != 0;
}

// With a stop query installed the pause is cut into short slices, so that a
// stop asked during a long quiet wait ends it within one slice.
void PauseMs(std::uint32_t ms)
{
    if (stopQuery == nullptr) {
        waitSeam->pauseMs(ms);
        return;
    }
    constexpr std::uint32_t kStopSliceMs = 20;
    while (ms > 0 && stopQuery() == 0) {
        const std::uint32_t slice = std::min(ms, kStopSliceMs);
        waitSeam->pauseMs(slice);
        ms -= slice;
    }
}

}  // namespace prg

void Prg_SetStopQuery(int (*stopAsked)())
{
    prg::stopQuery = stopAsked;
}

namespace prg {

void SetDplWaitSeam(const DplWaitSeam *seam)
{
    waitSeam = seam != nullptr ? seam : &kRealWait;
}

void DplResetForTest()
{
    state = DplState{};
}

const Transport kDplTransport{SendCommand, SendRequest,  SendData, Flush,
                              ReceiveByte, ReceiveReply, Abandon};

}  // namespace prg
