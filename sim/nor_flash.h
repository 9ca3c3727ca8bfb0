#pragma once

// An 8 MiB NOR flash. Erasing a sector takes a set time, during which its
// bytes turn to 0xFF from the sector's start on; programming can only clear
// bits (new = old AND data). Programming a sector whose erase still runs
// aborts the erase, leaving the sector half erased, as real parts do when
// they are interrupted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "flash_layout.h"

namespace lbtsim {

using SimClock = std::chrono::steady_clock;
using TimePoint = SimClock::time_point;

class NorFlash {
   public:
    NorFlash(FlashLayout layout, std::chrono::milliseconds eraseTime);

    const FlashLayout &Layout() const { return layout_; }
    void Fill(std::uint8_t value);
    // Stands for an older firmware: deterministic, rarely 0xFF.
    void FillPattern(std::uint32_t seed);

    // Starts erasing the sector that contains the address.
    std::optional<Sector> StartErase(std::uint32_t address, TimePoint now);
    // ANDs the data into the flash; false (and nothing changed) when the
    // range leaves the flash.
    bool Program(std::uint32_t address, std::span<const std::uint8_t> data, TimePoint now);
    // What a read at this time gives; false when the range leaves the flash.
    bool Read(std::uint32_t address, std::span<std::uint8_t> out, TimePoint now);

    bool Erasing(std::uint32_t sectorIndex, TimePoint now);
    // Completes finished erases and returns the whole flash as it reads now
    // (sectors still erasing shown half erased).
    std::vector<std::uint8_t> Snapshot(TimePoint now);

   private:
    void Settle(TimePoint now);
    // Bytes of the sector already erased at this time.
    std::uint32_t ErasedPrefix(const Sector &s, TimePoint now) const;
    bool InRange(std::uint32_t address, std::size_t n) const;

    FlashLayout layout_;
    std::chrono::milliseconds eraseTime_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::optional<TimePoint>> eraseStarted_;  // per sector index
};

}  // namespace lbtsim
