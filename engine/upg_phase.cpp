// The connection check's phase, written by the engine's thread and read by
// the window's: phase and baud rate travel together in one atomic word.

#include <atomic>

#include "upg_internal.h"

namespace {

std::atomic<std::uint64_t> g_phase{0};

}  // namespace

void Upg_SetCheckPhase(UpgCheckPhase phase, std::uint32_t baud)
{
    g_phase.store((std::uint64_t{baud} << 32) | static_cast<std::uint32_t>(phase));
}

UpgCheckPhase Upg_CheckPhase(std::uint32_t *baud)
{
    const std::uint64_t word = g_phase.load();
    if (baud != nullptr) *baud = static_cast<std::uint32_t>(word >> 32);
    return static_cast<UpgCheckPhase>(word & 0xFFFFFFFFu);
}
