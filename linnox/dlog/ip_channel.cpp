// IP channel functions: one client callback per Ip sub-channel, repeats
// dropped by a four-bit sequence number.
#include <array>
#include <atomic>
#include <mutex>

#include "dpl_frame.h"
#include "link_seam.h"
#include "linnox.h"
#include "linnox_init.h"
#include "never_destroyed.h"

namespace {

using linnox::dlog::Seam;
using linnox::ports::kPortCount;
using linnox::ports::kPortTableSize;

constexpr std::size_t kSubchannels = dpl::kIpLastSub - dpl::kIpFirstSub + 1;
constexpr std::uint8_t kNoSequence = 0xFF;
constexpr std::uint16_t kMinLength = 5;
// Bytes 1 and 2 of a message that is delivered even when its sequence number
// repeats that of the message before it.
constexpr std::array<std::uint8_t, 2> kAlwaysDeliverMark = {0xA7, 0x12};

struct IpPort {
    std::array<std::atomic<Ip_ClientCallback>, kSubchannels> clients{};
    std::array<std::atomic<std::uint8_t>, kSubchannels> lastSequence{};
    // Serialises Ip_Open and Ip_Close of one port; the receive function never
    // takes it.
    std::mutex control;
};

// IpReceive runs on a link's dispatch thread, which lives until the process
// ends.
std::array<IpPort, kPortTableSize> &Ports()
{
    static linnox::NeverDestroyed<std::array<IpPort, kPortTableSize>> ports;
    return ports.Get();
}

void IpReceive(std::uint8_t port, std::uint8_t subchannel, std::uint16_t length, std::uint8_t *data)
{
    if (port > kPortCount || !dpl::IsIpSubchannel(subchannel) || length < kMinLength ||
        data == nullptr) {
        return;
    }
    IpPort &state = Ports()[port];
    const std::size_t index = subchannel - 1u;
    const auto sequence = static_cast<std::uint8_t>(data[0] & 0x0F);
    const bool alwaysDeliver = data[1] == kAlwaysDeliverMark[0] && data[2] == kAlwaysDeliverMark[1];
    if (sequence == state.lastSequence[index].load() && !alwaysDeliver) return;
    state.lastSequence[index].store(sequence);
    if (Ip_ClientCallback client = state.clients[index].load()) client(length, data);
}

// Acceptance bits of the sub-channels that have a client.
std::uint8_t OpenMask(const IpPort &state)
{
    std::uint8_t mask = 0;
    for (std::size_t i = 0; i < kSubchannels; ++i) {
        if (state.clients[i].load() != nullptr) mask = static_cast<std::uint8_t>(mask | 1u << i);
    }
    return mask;
}

}  // namespace

int linnox::Ip_Init()
{
    (void)Ports();
    return 1;
}

extern "C" LINNOX_API int Ip_Open(uint8_t port, uint8_t subchannel, Ip_ClientCallback callback)
{
    if (port > kPortCount || !dpl::IsIpSubchannel(subchannel)) return 0;
    IpPort &state = Ports()[port];
    std::lock_guard lock(state.control);
    bool openedLink = false;
    if (Seam().isOpen(port) == 0) {
        if (Seam().open(port, linnox::dlog::kLinkBaud) == 0) return 0;
        openedLink = true;
    }
    const std::size_t index = subchannel - 1u;
    auto mask = static_cast<std::uint8_t>(1u << index);
    if (Seam().ipCallback(port) != IpReceive) {
        if (Seam().ipRegisterCallback(port, IpReceive) == 0) {
            if (openedLink) Seam().close(port);
            return 0;
        }
        // Registered anew, perhaps after the link was closed and opened
        // again (Dpl_Close drops the Ip callback and clears acceptance):
        // switch acceptance on again for the sub-channels still open.
        mask |= OpenMask(state);
    }
    state.lastSequence[index].store(kNoSequence);
    state.clients[index].store(callback);
    Seam().ipSetAckResponse(port, mask, 1);
    return 1;
}

extern "C" LINNOX_API int Ip_Close(uint8_t port, uint8_t subchannel)
{
    if (port > kPortCount || !dpl::IsIpSubchannel(subchannel)) return 0;
    IpPort &state = Ports()[port];
    std::lock_guard lock(state.control);
    const std::size_t index = subchannel - 1u;
    const bool wasOpen = state.clients[index].exchange(nullptr) != nullptr;
    bool anyOpen = false;
    for (const auto &client : state.clients) anyOpen = anyOpen || client.load() != nullptr;
    // Only our own receive function is removed: after the link was closed and
    // opened again, the Ip callback may belong to someone else.
    if (wasOpen && !anyOpen && Seam().ipCallback(port) == IpReceive) {
        Seam().ipRegisterCallback(port, nullptr);
    }
    return wasOpen ? 1 : 0;
}

extern "C" LINNOX_API int Ip_Send(uint8_t port, uint8_t subchannel, uint16_t length,
                                  const uint8_t *data)
{
    return Seam().ipSendMsg(port, subchannel, length, data);
}
