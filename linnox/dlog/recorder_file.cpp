// Log files of a recorder: names from an strftime pattern in UTC, rotation at
// exact multiples of the period from the opening time, the info record.
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "recorder_state.h"

namespace linnox::dlog {

namespace {

// File names must not depend on the program's locale.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

std::FILE *OpenNamed(const RecorderSlot &slot)
{
    const auto seconds = static_cast<std::time_t>(slot.periodStart);
    std::tm broken{};
    if (gmtime_r(&seconds, &broken) == nullptr) return nullptr;
    std::array<char, kPatternCapacity> name{};
    const std::size_t n =
        strftime_l(name.data(), name.size(), slot.pattern.data(), &broken, CLocale());
    if (n == 0) return nullptr;
    return std::fopen(name.data(), "wb");
}

void CloseLocked(RecorderSlot &slot)
{
    if (slot.file != nullptr) {
        std::fclose(slot.file);
        slot.file = nullptr;
    }
}

void WriteLocked(RecorderSlot &slot, const std::uint8_t *data, std::size_t length)
{
    if (slot.file == nullptr || length == 0) return;
    if (std::fwrite(data, 1, length, slot.file) != length || std::fflush(slot.file) != 0) {
        CloseLocked(slot);
    }
}

}  // namespace

std::size_t BuildInfoRecord(const RecorderSlot &slot, std::uint8_t *out)
{
    if (slot.infoLength == 0) return 0;
    std::array<std::uint8_t, kMessageHeaderSize + kInfoCapacity> message{};
    message[0] = kInfoInterface;
    message[1] = kInfoPrimitive;
    message[2] = static_cast<std::uint8_t>(slot.infoLength & 0xFF);
    message[3] = static_cast<std::uint8_t>(slot.infoLength >> 8);
    std::memcpy(message.data() + kMessageHeaderSize, slot.info.data(), slot.infoLength);
    return Dlog_CreateVardellMsg(0, message.data(), out);
}

void OpenFirstFile(RecorderSlot &slot, const char *pattern, std::uint32_t period)
{
    const std::size_t n = std::min(std::strlen(pattern), kPatternCapacity - 1);
    std::memcpy(slot.pattern.data(), pattern, n);
    slot.pattern[n] = '\0';
    slot.period = period;
    slot.periodStart = Seam().now();
    std::lock_guard lock(slot.fileLock);
    CloseLocked(slot);
    slot.file = OpenNamed(slot);
}

void Rotate(RecorderSlot &slot)
{
    if (slot.period == 0 || slot.pattern[0] == '\0') return;
    const std::int64_t now = Seam().now();
    std::array<std::uint8_t, kMaxVardellFrame> record;
    while (now - slot.periodStart >= slot.period) {
        std::lock_guard lock(slot.fileLock);
        CloseLocked(slot);
        slot.periodStart += slot.period;
        slot.file = OpenNamed(slot);
        WriteLocked(slot, record.data(), BuildInfoRecord(slot, record.data()));
    }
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
