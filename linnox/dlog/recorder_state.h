#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "dlog_frame.h"
#include "link_seam.h"
#include "linnox.h"

// Shared state of the debug log recorder: four static slots and the port
// table that assigns them. Lock order: a slot's input lock, then its file
// lock, then the table lock.
namespace linnox::dlog {

inline constexpr int kSlotCount = 4;
inline constexpr std::size_t kPatternCapacity = 128;

struct RecorderSlot {
    std::array<std::uint8_t, kReassemblySize> buffer{};
    std::size_t readPos = 0;
    std::size_t writePos = 0;
    std::atomic<Dlog_FrameCallback> callback{nullptr};
    std::uint8_t port = 0;
    std::array<char, kPatternCapacity> pattern{};
    std::int64_t periodStart = 0;
    std::int64_t period = 0;
    std::FILE *file = nullptr;  // guarded by fileLock
    std::mutex fileLock;
    std::array<std::uint8_t, kInfoCapacity> info{};
    std::uint16_t infoLength = 0;

    // Held for a whole input, for closing and for every change of the fields
    // above, so that Dlog_Close never overlaps an input still being parsed.
    // Recursive because frame callbacks may call back into the recorder.
    std::recursive_mutex inputLock;
    bool open = false;        // guarded by inputLock
    unsigned generation = 0;  // guarded by inputLock; counts claims
};

struct RecorderTable {
    std::array<RecorderSlot, kSlotCount> slots;
    // Slot index per port, -1 when the port has no recorder. Written under
    // tableLock, read without it.
    std::array<std::atomic<int>, kPortCount> entry;
    std::array<int, kSlotCount> owner{};  // port per slot, -1 when free; under tableLock
    std::mutex tableLock;
    std::atomic<bool> initialised{false};
};

RecorderTable &Recorders();

// The slot serving port, or null.
RecorderSlot *FindSlot(std::uint8_t port);

// Rotation and log file handling (recorder_file.cpp). Callers hold the
// slot's input lock.
void OpenFirstFile(RecorderSlot &slot, const char *pattern, std::uint32_t period);
void Rotate(RecorderSlot &slot);
void WriteToFile(RecorderSlot &slot, const std::uint8_t *data, std::size_t length);
void CloseFile(RecorderSlot &slot);
// Builds the info record of the stored text into out (room for
// kMaxVardellFrame); returns its length, 0 when no text is stored.
std::size_t BuildInfoRecord(const RecorderSlot &slot, std::uint8_t *out);

}  // namespace linnox::dlog
