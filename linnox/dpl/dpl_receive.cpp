#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "dpl_link.h"
#include "last_failure.h"
#include "linnox.h"
#include "rt_priority.h"

namespace linnox {
namespace {

using Event = dpl::FrameParser::Event;

bool Accepted(const Link &link, Service service, std::uint8_t type)
{
    if (service == Service::Ip) return (link.ipMask.load() >> (type - dpl::kTypeIpBase - 1)) & 1;
    return link.channels[static_cast<std::size_t>(service)].accept.load() != 0;
}

// A message longer than a slot lost its head: it is dropped whole and
// counted with the service's overflows.
void DropOverlong(Link &link, Service service)
{
    if (auto counter = Info(service).overflow) (link.stats.*counter).fetch_add(1);
    NoteFailure(link.port, EMSGSIZE, "DPL receive", "message over 510 bytes dropped");
}

// Puts a received piece into its service's ring, joining a continued piece
// with the last piece of the same type.
void StorePiece(Link &link, Service service, std::uint8_t type, std::uint8_t lengthCode,
                std::span<const std::uint8_t> payload)
{
    if (!link.open.load()) return;
    const dpl::PieceJoiner::Placement place = link.joiner.Place(type, lengthCode);
    // A last piece joining a continued piece that was dropped is the tail of
    // a lost message, not a message of its own.
    const bool tailOfLost = place.offset != 0 && link.pendingDropped;
    link.pendingDropped = false;
    if (place.overlong) {
        if (place.completesMessage) DropOverlong(link, service);
        return;
    }
    std::lock_guard rings(link.ringLock);
    Ring &ring = link.channel(service).ring;
    if (tailOfLost || ring.full()) {
        if (auto counter = Info(service).overflow) (link.stats.*counter).fetch_add(1);
        if (lengthCode == 0) link.pendingDropped = true;
        return;
    }
    RingSlot &slot = ring.writeSlot();
    std::copy(payload.begin(), payload.end(),
              slot.bytes.begin() + static_cast<std::ptrdiff_t>(place.offset));
    slot.length = static_cast<std::uint16_t>(place.length);
    if (service == Service::Ip) slot.sub = static_cast<std::uint8_t>(type - dpl::kTypeIpBase);
    if (place.completesMessage) ring.CommitWrite();
}

void WriteControl(const Link &link, std::uint8_t byte)
{
    Com_Write(link.port, 1, &byte);
}

void OnFrame(Link &link)
{
    link.stats.rxFrames.fetch_add(1);
    const dpl::FrameParser &p = link.parser;
    const std::optional<Service> service = ServiceOfType(p.type());
    if (!service || !Accepted(link, *service, p.type())) return;
    StorePiece(link, *service, p.type(), p.lengthCode(), p.payload());
    WriteControl(link, dpl::kAck);
    if (p.isLastPiece()) link.messageArrived.Pulse();
}

void Act(Link &link, Event event)
{
    switch (event) {
        case Event::None:
            break;
        case Event::Ack:
            link.ackSignal.Pulse();
            break;
        case Event::Nak:
            PauseWhileOpen(link, kNakPause);
            link.stats.rxNaks.fetch_add(1);
            Com_PurgeRead(link.port);
            break;
        case Event::Frame:
            OnFrame(link);
            break;
        case Event::Damaged:
            WriteControl(link, dpl::kNak);
            link.stats.rxErrors.fetch_add(1);
            break;
    }
}

// One step of the receive thread while the link is open: one byte read and
// acted on.
void ReceiveStep(Link &link)
{
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool got = Com_Read(link.port, 1, &byte) != 0;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!got) {
        // Dpl_Close ended the read: no time-out of the line, so the parser
        // keeps its state for the next opening.
        if (!link.open.load()) return;
        if (link.port == 0) {
            PauseWhileOpen(link, kNullPortReadPause);
        } else if (waited < std::chrono::milliseconds(2)) {
            PauseWhileOpen(link, kFailedReadPause);
        }
        Act(link, link.parser.Timeout());
        return;
    }
    const bool insideFrame = link.parser.state() != dpl::FrameParser::State::Idle;
    if (insideFrame && waited >= kFrameGapLimit) Act(link, link.parser.Timeout());
    Act(link, link.parser.Feed(byte));
}

}  // namespace

void ReceiveThread(Link &link)
{
    link.receiveRealTime.store(RequestRealTimeForThisThread() ? 1 : 0);
    for (;;) {
        if (!link.open.load()) {
            IdleWhileClosed(link, link.receivePaused);
            continue;
        }
        ReceiveStep(link);
    }
}

}  // namespace linnox

extern "C" LINNOX_API int Dpl_IsRealTime(uint8_t port)
{
    linnox::Link *link = linnox::LinkFor(port);
    if (!link) return 0;
    // The thread asks as it starts, at the port's first opening.
    for (int i = 0; i < 100 && link->receiveRealTime.load() < 0 && link->open.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return link->receiveRealTime.load() == 1 ? 1 : 0;
}
