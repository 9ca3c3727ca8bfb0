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
// lock, then the table lock. A slot's state lock is taken last and nothing is
// taken while it is held.
namespace linnox::dlog {

inline constexpr int kSlotCount = 4;
inline constexpr std::size_t kPatternCapacity = 128;
// Input given from a frame callback of the recorder's own port waits here
// until the frames before it have been handed on.
inline constexpr std::size_t kDeferredCapacity = kReassemblySize;

struct InfoText {
    std::array<std::uint8_t, kInfoCapacity> text{};
    std::uint16_t length = 0;  // with the terminating zero; 0: none stored
};

struct RecorderSlot {
    // Guarded by inputLock.
    std::array<std::uint8_t, kReassemblySize> buffer{};
    std::size_t readPos = 0;
    std::size_t writePos = 0;
    std::array<char, kPatternCapacity> pattern{};
    std::int64_t periodStart = 0;
    std::int64_t period = 0;
    std::int64_t steadyAtPeriodStart = 0;  // the steady clock at periodStart
    bool parsing = false;                  // an input is handing frames on
    std::array<std::uint8_t, kDeferredCapacity> deferred{};
    std::size_t deferredLength = 0;

    std::atomic<Dlog_FrameCallback> callback{nullptr};

    // Log files that could not be opened or written since Dlog_Open.
    std::atomic<std::uint32_t> fileFailures{0};
    std::FILE *file = nullptr;                      // guarded by fileLock
    std::array<char, kPatternCapacity> fileName{};  // guarded by fileLock; name of file
    std::mutex fileLock;

    InfoText info;  // guarded by stateLock

    // Held for a whole input, for opening and for closing, so that
    // Dlog_Close never overlaps an input still being parsed or a frame
    // callback still running. Recursive because frame callbacks may call
    // back into the recorder; timed because Dlog_Close gives up after
    // kCloseWait.
    std::recursive_timed_mutex inputLock;
    // Held only briefly, never while a callback runs, so that registration
    // and Dlog_StoreInfo never wait for a callback (which may itself wait for
    // the thread that registers).
    std::mutex stateLock;
    // Written under both locks, read under either.
    std::uint8_t port = 0;
    bool open = false;
    unsigned generation = 0;  // counts claims
};

struct RecorderTable {
    std::array<RecorderSlot, kSlotCount> slots;
    // Slot index per port, -1 when the port has no recorder. Written under
    // tableLock, read without it.
    std::array<std::atomic<int>, ports::kPortTableSize> entry;
    std::array<int, kSlotCount> owner{};  // port per slot, -1 when free; under tableLock
    std::mutex tableLock;
    std::atomic<bool> initialised{false};
};

RecorderTable &Recorders();

// The slot serving port, or null.
RecorderSlot *FindSlot(std::uint8_t port);

// A copy of the stored info text, taken under the state lock.
InfoText CopyInfo(RecorderSlot &slot);

// Rotation and log file handling (recorder_file.cpp). Callers hold the
// slot's input lock.
// Whether pattern fits the slot (at most 127 characters).
bool PatternFits(const char *pattern);
// False when the first file cannot be created.
bool OpenFirstFile(RecorderSlot &slot, const char *pattern, std::uint32_t period);
void Rotate(RecorderSlot &slot);
void WriteToFile(RecorderSlot &slot, const std::uint8_t *data, std::size_t length);
void CloseFile(RecorderSlot &slot);
// Builds the info record of info into out (room for kMaxVardellFrame);
// returns its length, 0 when no text is stored.
std::size_t BuildInfoRecord(const InfoText &info, std::uint8_t *out);

}  // namespace linnox::dlog
