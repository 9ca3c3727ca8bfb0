#include <algorithm>
#include <mutex>
#include <thread>

#include "dpl_link.h"

namespace linnox {
namespace {

struct Taken {
    Service service;
    std::uint16_t length;
    std::uint8_t sub;
};

// Takes the oldest message of the next service in turn that has a callback
// and a waiting message, copying it into the dispatch buffer; the turn then
// passes to the service after it.
std::optional<Taken> TakeNext(Link &link)
{
    std::lock_guard rings(link.ringLock);
    for (std::size_t i = 0; i < kDispatchOrder.size(); ++i) {
        const std::size_t turn = (link.nextTurn + i) % kDispatchOrder.size();
        const Service s = kDispatchOrder[turn];
        Ring &ring = link.channel(s).ring;
        if (ring.empty() || !link.hasCallback(s)) continue;
        const RingSlot &slot = ring.readSlot();
        std::copy_n(slot.bytes.begin(), slot.length, link.dispatchBuffer.begin());
        Taken t{s, slot.length, slot.sub};
        ring.CommitRead();
        link.nextTurn = (turn + 1) % kDispatchOrder.size();
        return t;
    }
    return std::nullopt;
}

// Hands out one message; false when none qualified.
bool DeliverOne(Link &link)
{
    const std::optional<Taken> t = TakeNext(link);
    if (!t) return false;
    // Read again: a callback removed meanwhile is not called and the message
    // is dropped.
    if (t->service == Service::Ip) {
        if (Dpl_IpMsgCallback cb = link.ipCallback.load())
            cb(link.port, t->sub, t->length, link.dispatchBuffer.data());
    } else if (Dpl_MsgCallback cb = link.channel(t->service).callback.load()) {
        cb(link.port, t->length, link.dispatchBuffer.data());
    }
    return true;
}

}  // namespace

void DispatchThread(Link &link)
{
    link.dispatchThreadId.store(std::this_thread::get_id());
    for (;;) {
        if (!link.open.load()) {
            IdleWhileClosed(link, link.dispatchPaused);
            continue;
        }
        // Registered before the rings are looked at, so a message stored
        // after the look still wakes the thread at once.
        PulseEvent::Waiter arrived(link.messageArrived);
        bool delivered = false;
        // Once a closing begins no further message is handed out: what waits
        // stays in the rings for the next opening or a poll.
        while (link.open.load() && DeliverOne(link)) delivered = true;
        if (!delivered) arrived.Wait(kDispatchWait);
    }
}

}  // namespace linnox
