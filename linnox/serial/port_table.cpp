// The table of port records and what every platform does with it alike.
#include "linnox_init.h"
#include "serial/port_state.h"

namespace linnox::serial {

// The table is allocated on the first call and never deleted, so it outlives static destruction at
// exit.
PortState &Port(std::uint8_t port)
{
    static auto *const table = new std::array<PortState, kPortCount>();
    return (*table)[port];
}

PortUse::PortUse(PortState &p)
{
    // Checking closing before taking the gate keeps a new use from queueing behind Com_Close's
    // exclusive wait. The use then holds no lock and tests false.
    if (p.closing.load(std::memory_order_acquire)) return;
    std::shared_lock<std::shared_mutex> lock(p.gate);
    if (p.open) lock_ = std::move(lock);
}

void MarkOpened(PortState &p, std::uint32_t baud, const LineTiming &line)
{
    p.baud = baud;
    p.line = line;
    p.setTimeouts(kOpenTimeouts);
    // A new epoch makes BeginRead drop any read-ahead left from an earlier opening.
    p.purgeEpoch.fetch_add(1, std::memory_order_acq_rel);
    p.reopenedWithoutData.store(false);
    ++p.generation;
    p.open = true;
}

TransferLimits BeginRead(PortState &p, std::uint8_t *buffer, std::uint16_t count,
                         std::uint64_t &epoch, std::size_t &got)
{
    ReadAhead &ahead = p.readAhead;
    epoch = p.purgeEpoch.load(std::memory_order_acquire);
    if (ahead.epoch != epoch) {
        ahead.clear();
        ahead.epoch = epoch;
    }
    got = ahead.take(buffer, count);
    TransferLimits t{p.timeouts(), Clock::now(), std::nullopt};
    // With kOpenTimeouts, a 10-byte read gets 200 * 10 + 1000 = 3000 ms. A sum of 0 leaves the
    // deadline empty.
    if (auto limit = TotalLimit(t.limits.readPerByte, t.limits.readConstant, count)) {
        t.deadline = t.start + *limit;
    }
    return t;
}

TransferLimits BeginWrite(PortState &p, std::uint16_t count)
{
    TransferLimits t{p.timeouts(), Clock::now(), std::nullopt};
    // On a new opening's first write, the idle time left by the last opening is reset to now.
    if (p.lineGeneration != p.generation) {
        p.lineGeneration = p.generation;
        p.lineIdleAt = t.start;
    }
    if (auto limit = TotalLimit(t.limits.writePerByte, t.limits.writeConstant, count)) {
        t.deadline = t.start + *limit;
    }
    return t;
}

void ReopenAfterHangUp(PortState &p, std::uint8_t port, std::uint64_t generation)
{
    std::unique_lock<std::shared_mutex> lock(p.gate);
    // A changed generation means another thread has already closed or reopened the port. Closing
    // means Com_Close is waiting for the gate.
    if (!p.open || p.generation != generation || p.closing.load()) return;
    const bool again = p.reopenedWithoutData.load();
    const std::uint32_t baud = p.baud;
    CloseLocked(p);
    if (!again && OpenLocked(p, port, baud)) p.reopenedWithoutData.store(true);
}

}  // namespace linnox::serial

// Calling Port(0) builds the table before any port is used.
int linnox::Com_Init()
{
    (void)serial::Port(0);
    return 1;
}
