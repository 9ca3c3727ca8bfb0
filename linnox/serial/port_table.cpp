// The table of port records and what every platform does with it alike.
#include "linnox_init.h"
#include "serial/port_state.h"

namespace linnox::serial {

PortState &Port(std::uint8_t port)
{
    static auto *const table = new std::array<PortState, kPortCount>();
    return (*table)[port];
}

PortUse::PortUse(PortState &p)
{
    if (p.closing.load(std::memory_order_acquire)) return;
    std::shared_lock<std::shared_mutex> lock(p.gate);
    if (p.open) lock_ = std::move(lock);
}

void ReopenAfterHangUp(PortState &p, std::uint8_t port, std::uint64_t generation)
{
    std::unique_lock<std::shared_mutex> lock(p.gate);
    if (!p.open || p.generation != generation || p.closing.load()) return;
    const bool again = p.reopenedWithoutData.load();
    const std::uint32_t baud = p.baud;
    CloseLocked(p);
    if (!again && OpenLocked(p, port, baud)) p.reopenedWithoutData.store(true);
}

}  // namespace linnox::serial

int linnox::Com_Init()
{
    (void)serial::Port(0);
    return 1;
}
