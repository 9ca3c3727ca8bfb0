#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dpl_frame.h"

namespace linnox {

struct RingSlot {
    std::array<std::uint8_t, dpl::kSlotBytes> bytes;
    std::uint16_t length;  // 1 to 510
    std::uint8_t sub;      // Ip sub-channel of the message
};

// A receive buffer of N slots: empty when the indices are equal, full when
// advancing the write index would reach the read index, so it holds at most
// N - 1 messages. Not locked: the link's ring lock guards it.
class Ring {
   public:
    explicit Ring(std::span<RingSlot> slots) : slots_(slots) {}

    bool empty() const { return read_ == write_; }
    bool full() const { return Next(write_) == read_; }

    // The slot the next message is written into; handed out by CommitWrite.
    RingSlot &writeSlot() { return slots_[write_]; }
    void CommitWrite() { write_ = Next(write_); }

    const RingSlot &readSlot() const { return slots_[read_]; }
    void CommitRead() { read_ = Next(read_); }

   private:
    std::uint32_t Next(std::uint32_t i) const
    {
        return static_cast<std::uint32_t>((i + 1) % slots_.size());
    }

    std::span<RingSlot> slots_;
    std::uint32_t write_ = 0;
    std::uint32_t read_ = 0;
};

}  // namespace linnox
