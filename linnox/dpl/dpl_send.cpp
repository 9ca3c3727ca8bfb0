#include <cerrno>
#include <mutex>
#include <span>

#include "dpl_link.h"
#include "last_failure.h"
#include "linnox.h"

namespace linnox {
namespace {

// Writes one frame and waits for its ACK, up to three attempts.
int SendFrame(Link &link, std::span<const std::uint8_t> frame)
{
    if (!link.open.load()) {
        NoteFailure(link.port, ENOTCONN, "DPL send", "link closed");
        return 0;
    }
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        // Registered before the write: a quick ACK still reaches this frame.
        PulseEvent::Waiter ack(link.ackSignal);
        if (!Com_Write(link.port, static_cast<std::uint16_t>(frame.size()), frame.data())) return 0;
        if (ack.Wait(kAckWait)) {
            link.stats.txAcked.fetch_add(1);
            return 1;
        }
        link.stats.txAckTimeouts.fetch_add(1);
    }
    link.stats.txFailed.fetch_add(1);
    NoteFailure(link.port, ETIMEDOUT, "DPL send", "no ACK after three attempts");
    return 0;
}

int Refuse(std::uint8_t port, int code, const char *detail)
{
    NoteFailure(port, code, "DPL send", detail);
    return 0;
}

}  // namespace

int SendMessage(std::uint8_t port, std::uint8_t type, std::uint16_t length,
                const std::uint8_t *data)
{
    Link *link = LinkFor(port);
    if (!link) return 0;
    if (!link->open.load()) return Refuse(port, ENOTCONN, nullptr);
    if (length == 0 || !data) return Refuse(port, EINVAL, nullptr);
    // A receiver joins at most two pieces: a longer message would arrive
    // without its head.
    if (length > dpl::kSlotBytes) return Refuse(port, EMSGSIZE, "over 510 bytes");

    const std::span<const std::uint8_t> message(data, length);
    std::lock_guard send(link->sendLock);
    dpl::FrameBuffer frame;
    for (std::size_t k = 0; k < dpl::FrameCount(length); ++k) {
        const std::size_t n = dpl::BuildFrame(type, message, k, frame);
        if (!SendFrame(*link, std::span(frame.data(), n))) return 0;  // SendFrame noted why
    }
    return 1;
}

}  // namespace linnox
