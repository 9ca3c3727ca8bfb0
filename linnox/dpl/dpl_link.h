#pragma once

// The link record of one port and the operations the channel functions use.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "close_wait.h"
#include "dpl_frame.h"
#include "dpl_ring.h"
#include "linnox.h"
#include "ports/port_limits.h"
#include "pulse_event.h"

namespace linnox {

// Long enough that an ACK delayed on a loaded machine or a USB path (up to
// about 270 ms seen) is not taken for a lost frame: a frame sent again is run
// again by the device, which cannot tell a repeat. A frame really lost costs
// this much more before it goes again.
inline constexpr std::chrono::milliseconds kAckWait{400};
inline constexpr int kSendAttempts = 3;
// Dpl_Close gives the threads kCloseWait to pause. It wakes them meanwhile
// (ends the receive thread's read, pulses the dispatch thread) every
// kCloseNudge, since a wake-up that comes just before a thread starts to wait
// is lost.
inline constexpr std::chrono::milliseconds kCloseNudge{10};
inline constexpr std::chrono::milliseconds kNakPause{70};
inline constexpr std::chrono::milliseconds kDispatchWait{100};
// Every read on the null port fails at once; its receive thread waits this
// long between reads instead of spinning.
inline constexpr std::chrono::milliseconds kNullPortReadPause{100};
// A real port whose reads fail at once (a hung-up device) is read no faster
// than this.
inline constexpr std::chrono::milliseconds kFailedReadPause{20};
// A frame's bytes come back to back. A read that waited this long inside a
// frame means the frame broke off: a length byte damaged into 0 would
// otherwise take the next 255 bytes, the peer's ACKs and repeated frames
// among them, for its payload. Well below the 250 ms after which a device
// repeats an unacknowledged frame, well above a USB adapter's 16 ms latency
// timer.
inline constexpr std::chrono::milliseconds kFrameGapLimit{150};

// Services in the order of the link record.
enum class Service : std::uint8_t { Dlog, Tpi, Ip, Datafax, Upgrade, Stdio };
inline constexpr std::size_t kServiceCount = 6;

struct Counters {
    std::atomic<std::uint32_t> dlogOverflows{0};
    std::atomic<std::uint32_t> tpiOverflows{0};
    std::atomic<std::uint32_t> ipOverflows{0};
    std::atomic<std::uint32_t> txAcked{0};
    std::atomic<std::uint32_t> txAckTimeouts{0};
    std::atomic<std::uint32_t> txFailed{0};
    std::atomic<std::uint32_t> rxFrames{0};
    std::atomic<std::uint32_t> rxErrors{0};
    std::atomic<std::uint32_t> rxNaks{0};
};

struct ServiceInfo {
    std::uint8_t type;  // Ip: the base; sub-channel k travels as base + k
    std::atomic<std::uint32_t> Counters::*overflow;  // null: overflows not counted
    bool keptThroughClose;
};

inline constexpr std::array<ServiceInfo, kServiceCount> kServices{{
    {dpl::kTypeDlog, &Counters::dlogOverflows, false},
    {dpl::kTypeTpi, &Counters::tpiOverflows, false},
    {dpl::kTypeIpBase, &Counters::ipOverflows, false},
    {dpl::kTypeDatafax, nullptr, false},
    {dpl::kTypeUpgrade, nullptr, true},
    {dpl::kTypeStdio, nullptr, false},
}};

// Ring slots of the Dlog channel and of each other channel.
inline constexpr std::size_t kDlogRingSlots = 100;
inline constexpr std::size_t kRingSlots = 10;

// The dispatch thread serves channels in turn in this order, one message per
// turn, so a busy channel cannot starve a quiet one.
inline constexpr std::array<Service, kServiceCount> kDispatchOrder{
    Service::Dlog, Service::Tpi, Service::Datafax, Service::Upgrade, Service::Stdio, Service::Ip};

constexpr const ServiceInfo &Info(Service s)
{
    return kServices[static_cast<std::size_t>(s)];
}

std::optional<Service> ServiceOfType(std::uint8_t type);

struct Channel {
    explicit Channel(std::span<RingSlot> slots) : ring(slots) {}
    std::atomic<Dpl_MsgCallback> callback{nullptr};  // unused for Ip
    std::atomic<int> accept{0};                      // unused for Ip
    Ring ring;                                       // guarded by Link::ringLock
};

struct Link {
    explicit Link(std::uint8_t portNumber);
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    Channel &channel(Service s) { return channels[static_cast<std::size_t>(s)]; }
    // Whether the service's messages go to a callback (Ip: ipCallback) rather
    // than wait to be polled.
    bool hasCallback(Service s) const
    {
        if (s == Service::Ip) return ipCallback.load() != nullptr;
        return channels[static_cast<std::size_t>(s)].callback.load() != nullptr;
    }

    const std::uint8_t port;
    std::atomic<int> open{0};
    std::thread receiveThread;   // started at the first Dpl_Open, never ended
    std::thread dispatchThread;  // the same
    // Set by the dispatch thread itself: Dpl_Close refuses a call from it.
    std::atomic<std::thread::id> dispatchThreadId{};
    PulseEvent ackSignal;
    PulseEvent messageArrived;
    std::atomic<int> receivePaused{0};
    std::atomic<int> dispatchPaused{0};
    // The receive thread's scheduling: -1 until it has asked, then 1 when it
    // runs in a real-time class, else 0.
    std::atomic<int> receiveRealTime{-1};
    // The open and paused flags change under idleMutex; idleChanged wakes an
    // idle thread when the link opens or Dpl_Close asks it to pause again,
    // and Dpl_Close when a thread has paused.
    std::mutex idleMutex;
    std::condition_variable idleChanged;
    std::mutex ringLock;
    std::mutex sendLock;
    std::mutex lifecycleLock;  // serialises Dpl_Open and Dpl_Close of the port
    // A Dpl_Close gave up while a callback ran: the serial port is still open
    // and the next Dpl_Close or Dpl_Open finishes the closing. Under
    // lifecycleLock.
    bool closeUnfinished = false;

    std::array<RingSlot, kDlogRingSlots> dlogSlots;
    std::array<std::array<RingSlot, kRingSlots>, kServiceCount - 1> otherSlots;
    std::array<Channel, kServiceCount> channels;
    std::atomic<Dpl_IpMsgCallback> ipCallback{nullptr};
    std::atomic<std::uint8_t> ipMask{0};

    Counters stats;

    // Owned by the receive thread (and by Dpl_Close once it has paused).
    dpl::FrameParser parser;
    dpl::PieceJoiner joiner;
    // The pending continued piece was dropped on a full ring, so the last
    // piece that would join it is dropped too rather than handed out alone.
    bool pendingDropped = false;
    // Owned by the dispatch thread.
    std::array<std::uint8_t, 512> dispatchBuffer;
    std::size_t nextTurn = 0;  // index into kDispatchOrder served first next time
};

// The link of a port, or null for ports above 32.
Link *LinkFor(std::uint8_t port);

// Sends a message as frames of one type under the send lock: 1 when every
// piece was acknowledged, 0 otherwise (link closed, empty message, a piece
// unanswered three times, a write error).
int SendMessage(std::uint8_t port, std::uint8_t type, std::uint16_t length,
                const std::uint8_t *data);

// Bodies of the link's two threads; they never return.
void ReceiveThread(Link &link);
void DispatchThread(Link &link);

// Marks the calling link thread paused (paused is its own flag) and waits
// until the link opens or Dpl_Close clears the flag to have it pause anew.
void IdleWhileClosed(Link &link, std::atomic<int> &paused);
// Sleeps up to pause, or less when the link closes.
void PauseWhileOpen(Link &link, std::chrono::milliseconds pause);

}  // namespace linnox
