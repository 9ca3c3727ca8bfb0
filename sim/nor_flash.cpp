/*
 * bytes_ holds the flash as last committed, and eraseStarted_ holds the start time of each sector
 * whose erase is still running. Each public access first calls Settle, which commits erases whose
 * time has passed. Read overlays the erased prefix of running erases on the committed bytes.
 * Program commits that prefix and drops the erase. Time comes only from the caller's now argument.
 */
#include "nor_flash.h"

#include <algorithm>

namespace lbtsim {

// A new flash reads all 0xFF with no erase running; there is one erase slot per sector index.
NorFlash::NorFlash(FlashLayout layout, std::chrono::milliseconds eraseTime)
    : layout_(layout),
      eraseTime_(eraseTime),
      bytes_(kFlashSize, 0xFF),
      eraseStarted_(layout.SectorCount())
{
}

void NorFlash::Fill(std::uint8_t value)
{
    std::fill(bytes_.begin(), bytes_.end(), value);
}

void NorFlash::FillPattern(std::uint32_t seed)
{
    // xorshift32; a zero state would stay zero.
    std::uint32_t x = seed ? seed : 0x2545F491u;
    // Each step keeps bits 8 to 15 of the new state as the byte.
    for (auto &b : bytes_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 8);
    }
}

bool NorFlash::InRange(std::uint32_t address, std::size_t n) const
{
    // The address is tested first so that kFlashSize - address cannot wrap. 0x7FFFF0 with 0x20
    // bytes fails because only 0x10 are left; a zero-length range at kFlashSize passes.
    return address <= kFlashSize && n <= kFlashSize - address;
}

std::uint32_t NorFlash::ErasedPrefix(const Sector &s, TimePoint now) const
{
    const auto &started = eraseStarted_[s.index];
    if (!started) return 0;
    auto elapsed = now - *started;
    if (elapsed >= eraseTime_) return s.size;
    // Covers a now earlier than the erase start.
    if (elapsed <= SimClock::duration::zero()) return 0;
    // The prefix grows linearly, as size * elapsed / eraseTime in clock ticks, computed in 64
    // bits. A 0x2000-byte sector 25 ms into a 100 ms erase has 0x800 bytes erased.
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(s.size) * static_cast<std::uint64_t>(elapsed.count()) /
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<SimClock::duration>(eraseTime_).count()));
}

void NorFlash::Settle(TimePoint now)
{
    for (std::uint32_t k = 0; k < eraseStarted_.size(); ++k) {
        // Until this commit, bytes_ keeps the sector's old content, and only Read's overlay shows
        // the progress.
        if (!eraseStarted_[k] || now - *eraseStarted_[k] < eraseTime_) continue;
        Sector s = *layout_.SectorByIndex(k);
        std::fill_n(bytes_.begin() + s.address, s.size, 0xFF);
        eraseStarted_[k].reset();
    }
}

std::optional<Sector> NorFlash::StartErase(std::uint32_t address, TimePoint now)
{
    Settle(now);
    auto s = layout_.SectorAt(address);
    if (!s) return std::nullopt;
    // A new erase command restarts the sector's erase from the beginning.
    eraseStarted_[s->index] = now;
    // With a zero erase time, this completes the new erase within the same call.
    Settle(now);
    return s;
}

bool NorFlash::Program(std::uint32_t address, std::span<const std::uint8_t> data, TimePoint now)
{
    // The range is checked before Settle, so a rejected call changes nothing.
    if (!InRange(address, data.size())) return false;
    Settle(now);
    std::uint32_t end = address + static_cast<std::uint32_t>(data.size());
    // Walks each sector the range touches, one whole sector per step. SectorAt cannot fail here
    // because the range lies inside the flash.
    for (std::uint32_t a = address; a < end;) {
        Sector s = *layout_.SectorAt(a);
        if (eraseStarted_[s.index]) {
            // Only the erased prefix turns 0xFF; the rest keeps its old bytes, which leaves the
            // sector half erased.
            std::fill_n(bytes_.begin() + s.address, ErasedPrefix(s, now), 0xFF);
            eraseStarted_[s.index].reset();
        }
        a = s.address + s.size;
    }
    // The AND can only clear bits: programming 0xF0 over 0x3C gives 0x30, and setting bits back to
    // 1 needs an erase.
    for (std::size_t k = 0; k < data.size(); ++k) bytes_[address + k] &= data[k];
    return true;
}

bool NorFlash::Read(std::uint32_t address, std::span<std::uint8_t> out, TimePoint now)
{
    if (!InRange(address, out.size())) return false;
    Settle(now);
    std::copy_n(bytes_.begin() + address, out.size(), out.begin());
    std::uint32_t end = address + static_cast<std::uint32_t>(out.size());
    for (std::uint32_t a = address; a < end;) {
        Sector s = *layout_.SectorAt(a);
        std::uint32_t erasedEnd = s.address + ErasedPrefix(s, now);
        // b is clipped to both the read range and the erased prefix. Reading 0x800 to 0x1800 of
        // sector 0 with 0x1000 erased sets out[0] to out[0x7FF] to 0xFF, and the rest comes from
        // bytes_.
        for (std::uint32_t b = std::max(a, s.address); b < std::min(end, erasedEnd); ++b) {
            out[b - address] = 0xFF;
        }
        a = s.address + s.size;
    }
    return true;
}

bool NorFlash::Erasing(std::uint32_t sectorIndex, TimePoint now)
{
    Settle(now);
    // An index past the last sector gives false.
    return sectorIndex < eraseStarted_.size() && eraseStarted_[sectorIndex].has_value();
}

std::vector<std::uint8_t> NorFlash::Snapshot(TimePoint now)
{
    std::vector<std::uint8_t> out(kFlashSize);
    Read(0, out, now);
    return out;
}

}  // namespace lbtsim
