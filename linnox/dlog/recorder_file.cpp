// Log files of a recorder: names from an strftime pattern in UTC, rotation at
// exact multiples of the period from the opening time, the info record.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "last_failure.h"
#include "log_file.h"
#include "recorder_state.h"

namespace linnox::dlog {

namespace {

// The file name of the current period; empty when the pattern expands to
// nothing or to more than 127 characters.
std::array<char, kPatternCapacity> NameOf(const RecorderSlot &slot)
{
    std::array<char, kPatternCapacity> name{};
    if (!FormatUtcName(name.data(), name.size(), slot.pattern.data(), slot.periodStart)) {
        name[0] = '\0';
    }
    return name;
}

// Counts a log file that could not be opened or written, and records why
// for the port; the caller holds the file lock.
void NoteFileFailure(RecorderSlot &slot, int code)
{
    slot.fileFailures.fetch_add(1);
    const char *name = slot.fileName[0] != '\0' ? slot.fileName.data() : slot.pattern.data();
    NoteFailure(slot.port, code, "Dlog log file", name);
}

void CloseLocked(RecorderSlot &slot)
{
    if (slot.file != nullptr) {
        std::fclose(slot.file);
        slot.file = nullptr;
    }
}

// Makes the file of the current period the open one. The file already open
// under that name is kept: closing and opening it again would gain nothing.
// Returns whether a file was opened anew.
bool OpenCurrentLocked(RecorderSlot &slot)
{
    const std::array<char, kPatternCapacity> name = NameOf(slot);
    if (slot.file != nullptr && name[0] != '\0' && name == slot.fileName) return false;
    CloseLocked(slot);
    slot.fileName = name;
    if (name[0] != '\0') slot.file = OpenAppending(name.data());
    if (slot.file == nullptr) NoteFileFailure(slot, name[0] != '\0' ? errno : ENAMETOOLONG);
    return slot.file != nullptr;
}

void WriteLocked(RecorderSlot &slot, const std::uint8_t *data, std::size_t length)
{
    if (slot.file == nullptr || length == 0) return;
    if (std::fwrite(data, 1, length, slot.file) != length || std::fflush(slot.file) != 0) {
        NoteFileFailure(slot, errno);
        CloseLocked(slot);
    }
}

}  // namespace

std::size_t BuildInfoRecord(const InfoText &info, std::uint8_t *out)
{
    if (info.length == 0) return 0;
    std::array<std::uint8_t, kMessageHeaderSize + kInfoCapacity> message{};
    message[0] = kInfoInterface;
    message[1] = kInfoPrimitive;
    message[2] = static_cast<std::uint8_t>(info.length & 0xFF);
    message[3] = static_cast<std::uint8_t>(info.length >> 8);
    std::memcpy(message.data() + kMessageHeaderSize, info.text.data(), info.length);
    return Dlog_CreateVardellMsg(0, message.data(), out);
}

bool PatternFits(const char *pattern)
{
    return pattern == nullptr || ::strnlen(pattern, kPatternCapacity) < kPatternCapacity;
}

bool OpenFirstFile(RecorderSlot &slot, const char *pattern, std::uint32_t period)
{
    const std::size_t n = std::min(std::strlen(pattern), kPatternCapacity - 1);
    std::memcpy(slot.pattern.data(), pattern, n);
    slot.pattern[n] = '\0';
    slot.period = period;
    slot.periodStart = Seam().now();
    slot.steadyAtPeriodStart = Seam().steady();
    std::lock_guard lock(slot.fileLock);
    CloseLocked(slot);
    return OpenCurrentLocked(slot);
}

void Rotate(RecorderSlot &slot)
{
    if (slot.period == 0 || slot.pattern[0] == '\0') return;
    const std::int64_t now = Seam().now();
    const std::int64_t steady = Seam().steady();
    if (now - slot.periodStart < slot.period) return;
    // Periods due by the wall clock beyond those that really passed come from
    // a step of the clock: go straight to the current period instead of
    // opening a file for each period stepped over.
    const std::int64_t due = (now - slot.periodStart) / slot.period;
    const std::int64_t passed = (steady - slot.steadyAtPeriodStart) / slot.period;
    if (due > passed + 1) slot.periodStart += (due - 1) * slot.period;
    const InfoText info = CopyInfo(slot);
    std::array<std::uint8_t, kMaxVardellFrame> record;
    const std::size_t recordLength = BuildInfoRecord(info, record.data());
    while (now - slot.periodStart >= slot.period) {
        std::lock_guard lock(slot.fileLock);
        slot.periodStart += slot.period;
        if (OpenCurrentLocked(slot)) WriteLocked(slot, record.data(), recordLength);
    }
    slot.steadyAtPeriodStart = steady - (now - slot.periodStart);
}

void WriteToFile(RecorderSlot &slot, const std::uint8_t *data, std::size_t length)
{
    std::lock_guard lock(slot.fileLock);
    WriteLocked(slot, data, length);
}

void CloseFile(RecorderSlot &slot)
{
    std::lock_guard lock(slot.fileLock);
    CloseLocked(slot);
}

}  // namespace linnox::dlog
