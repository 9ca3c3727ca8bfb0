// The service channel functions: register, poll, send and acceptance for
// each channel, all thin wrappers over the link record.

#include <algorithm>
#include <atomic>
#include <mutex>

#include "dpl_link.h"
#include "linnox.h"
#include "register_callback.h"

namespace linnox {
namespace {

int RegisterCallback(std::uint8_t port, Service s, Dpl_MsgCallback callback)
{
    Link *link = LinkFor(port);
    // An unknown port gives 0. Otherwise the result comes from RegisterCallbackOnce on the
    // channel's callback field.
    return link ? RegisterCallbackOnce(link->channel(s).callback, callback) : 0;
}

// Takes the oldest message of a ring: its length, bytes and Ip sub-channel.
int Poll(Link &link, Service s, std::uint16_t *length, std::uint8_t *buffer, std::uint8_t *sub)
{
    // A channel with a callback is served by the dispatch thread, so polling it gives 0. A null
    // length or buffer also gives 0.
    if (link.hasCallback(s) || !length || !buffer) return 0;
    // The dispatch thread takes this same lock when it takes a message, so each message is handed
    // out once, either here or by a callback.
    std::lock_guard rings(link.ringLock);
    Ring &ring = link.channel(s).ring;
    if (ring.empty()) return 0;
    const RingSlot &slot = ring.readSlot();
    *length = slot.length;
    // No size of buffer is passed in. The caller must give room for the longest message a ring
    // slot can hold.
    std::copy_n(slot.bytes.begin(), slot.length, buffer);
    // Only the Ip channel passes a sub pointer. The other channels pass null and get no
    // sub-channel.
    if (sub) *sub = slot.sub;
    // The slot is freed only after its bytes have been copied out under the lock.
    ring.CommitRead();
    return 1;
}

int PollMsg(std::uint8_t port, Service s, std::uint16_t *length, std::uint8_t *buffer)
{
    Link *link = LinkFor(port);
    if (!link) return 0;
    return Poll(*link, s, length, buffer, nullptr);
}

int SendMsg(std::uint8_t port, Service s, std::uint16_t length, const std::uint8_t *data)
{
    // Each service maps to its wire type code through Info. The Ip channel instead builds its type
    // from the sub-channel.
    return SendMessage(port, Info(s).type, length, data);
}

int SetAckResponse(std::uint8_t port, Service s, int accept)
{
    Link *link = LinkFor(port);
    if (!link) return 0;
    // Any nonzero accept is stored as 1.
    link->channel(s).accept.store(accept != 0 ? 1 : 0);
    return 1;
}

}  // namespace
}  // namespace linnox

using linnox::Service;

extern "C" {

LINNOX_API int Dpl_DlogRegisterCallback(uint8_t port, Dpl_MsgCallback callback)
{
    return linnox::RegisterCallback(port, Service::Dlog, callback);
}
LINNOX_API int Dpl_DlogPollMsg(uint8_t port, uint16_t *length, uint8_t *buffer)
{
    return linnox::PollMsg(port, Service::Dlog, length, buffer);
}
LINNOX_API int Dpl_DlogSendMsg(uint8_t port, uint16_t length, const uint8_t *data)
{
    return linnox::SendMsg(port, Service::Dlog, length, data);
}
LINNOX_API int Dpl_DlogSetAckResponse(uint8_t port, int accept)
{
    return linnox::SetAckResponse(port, Service::Dlog, accept);
}

LINNOX_API int Dpl_TpiRegisterCallback(uint8_t port, Dpl_MsgCallback callback)
{
    return linnox::RegisterCallback(port, Service::Tpi, callback);
}
LINNOX_API int Dpl_TpiPollMsg(uint8_t port, uint16_t *length, uint8_t *buffer)
{
    return linnox::PollMsg(port, Service::Tpi, length, buffer);
}
LINNOX_API int Dpl_TpiSendMsg(uint8_t port, uint16_t length, const uint8_t *data)
{
    return linnox::SendMsg(port, Service::Tpi, length, data);
}
LINNOX_API int Dpl_TpiSetAckResponse(uint8_t port, int accept)
{
    return linnox::SetAckResponse(port, Service::Tpi, accept);
}

LINNOX_API int Dpl_IpRegisterCallback(uint8_t port, Dpl_IpMsgCallback callback)
{
    linnox::Link *link = linnox::LinkFor(port);
    // The Ip callback has its own field because its signature carries the sub-channel. DeliverOne
    // reads this field for Ip messages.
    return link ? linnox::RegisterCallbackOnce(link->ipCallback, callback) : 0;
}
LINNOX_API int Dpl_IpPollMsg(uint8_t port, uint8_t *subchannel, uint16_t *length, uint8_t *buffer)
{
    linnox::Link *link = linnox::LinkFor(port);
    // An Ip message always carries its sub-channel, so a poll without somewhere to put it is
    // refused with 0.
    if (!link || !subchannel) return 0;
    return linnox::Poll(*link, Service::Ip, length, buffer, subchannel);
}
LINNOX_API int Dpl_IpSendMsg(uint8_t port, uint8_t subchannel, uint16_t length, const uint8_t *data)
{
    // Only sub-channels 1 to 7 are sent, each as type 0x80 + k. Sub-channel 3 goes out as 0x83,
    // and 0 or 8 gives 0.
    if (!dpl::IsIpSubchannel(subchannel)) return 0;
    return linnox::SendMessage(port, static_cast<uint8_t>(dpl::kTypeIpBase + subchannel), length,
                               data);
}
LINNOX_API int Dpl_IpSetAckResponse(uint8_t port, uint8_t mask, int set)
{
    linnox::Link *link = linnox::LinkFor(port);
    if (!link) return 0;
    // Ip acceptance is a bit mask with one field for all sub-channels. Setting ORs the given bits
    // in and clearing removes only those bits, so bits outside mask stay as they were.
    if (set)
        link->ipMask.fetch_or(mask);
    else
        link->ipMask.fetch_and(static_cast<uint8_t>(~mask));
    return 1;
}

// Datafax and Stdio have register, send and acceptance functions here but no poll function.
LINNOX_API int Dpl_DatafaxRegisterCallback(uint8_t port, Dpl_MsgCallback callback)
{
    return linnox::RegisterCallback(port, Service::Datafax, callback);
}
LINNOX_API int Dpl_DatafaxSendMsg(uint8_t port, uint16_t length, const uint8_t *data)
{
    return linnox::SendMsg(port, Service::Datafax, length, data);
}
LINNOX_API int Dpl_DatafaxSetAckResponse(uint8_t port, int accept)
{
    return linnox::SetAckResponse(port, Service::Datafax, accept);
}

LINNOX_API int Dpl_UpgradeRegisterCallback(uint8_t port, Dpl_MsgCallback callback)
{
    return linnox::RegisterCallback(port, Service::Upgrade, callback);
}
LINNOX_API int Dpl_UpgradePollMsg(uint8_t port, uint16_t *length, uint8_t *buffer)
{
    return linnox::PollMsg(port, Service::Upgrade, length, buffer);
}
LINNOX_API int Dpl_UpgradeSendMsg(uint8_t port, uint16_t length, const uint8_t *data)
{
    return linnox::SendMsg(port, Service::Upgrade, length, data);
}
LINNOX_API int Dpl_UpgradeSetAckResponse(uint8_t port, int accept)
{
    return linnox::SetAckResponse(port, Service::Upgrade, accept);
}

LINNOX_API int Dpl_StdioRegisterCallback(uint8_t port, Dpl_MsgCallback callback)
{
    return linnox::RegisterCallback(port, Service::Stdio, callback);
}
LINNOX_API int Dpl_StdioSendMsg(uint8_t port, uint16_t length, const uint8_t *data)
{
    return linnox::SendMsg(port, Service::Stdio, length, data);
}
LINNOX_API int Dpl_StdioSetAckResponse(uint8_t port, int accept)
{
    return linnox::SetAckResponse(port, Service::Stdio, accept);
}

}  // extern "C"
