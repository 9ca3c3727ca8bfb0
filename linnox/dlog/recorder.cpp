// Debug log recorder: slots, opening and closing, registration, info text.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "close_wait.h"
#include "last_failure.h"
#include "linnox_init.h"
#include "never_destroyed.h"
#include "recorder_state.h"
#include "register_callback.h"

namespace linnox::dlog {

// Frames reach the recorder on a link's dispatch thread, which may still run
// while the process ends.
RecorderTable &Recorders()
{
    static linnox::NeverDestroyed<RecorderTable> table;
    return table.Get();
}

InfoText CopyInfo(RecorderSlot &slot)
{
    std::lock_guard lock(slot.stateLock);
    return slot.info;
}

RecorderSlot *FindSlot(std::uint8_t port)
{
    if (port > ports::kPortCount) return nullptr;
    const int index = Recorders().entry[port].load(std::memory_order_acquire);
    return index < 0 ? nullptr : &Recorders().slots[static_cast<std::size_t>(index)];
}

namespace {

// The Zsu notification: a fixed 21-byte message for the device's log service
// (0x00, 0xA7, 0x13, then zeros), sent on the Dlog channel when a recording
// starts (linnox-dlog -z). The device answers it with the link's
// acknowledgement only.
constexpr std::array<std::uint8_t, 21> kZsuNotification = {0x00, 0xA7, 0x13};

// Claims the first free slot for port; -1 when the port already has one or
// all slots are taken.
int ClaimSlot(std::uint8_t port)
{
    RecorderTable &table = Recorders();
    std::lock_guard lock(table.tableLock);
    if (table.entry[port].load(std::memory_order_relaxed) >= 0) return -1;
    const auto free = std::find(table.owner.begin(), table.owner.end(), -1);
    if (free == table.owner.end()) return -1;
    *free = port;
    const int index = static_cast<int>(free - table.owner.begin());
    table.entry[port].store(index, std::memory_order_release);
    return index;
}

void ClearSlot(RecorderSlot &slot, std::uint8_t port)
{
    slot.buffer.fill(0);
    slot.readPos = 0;
    slot.writePos = 0;
    slot.pattern.fill('\0');
    slot.periodStart = 0;
    slot.period = 0;
    slot.steadyAtPeriodStart = 0;
    slot.parsing = false;
    slot.deferredLength = 0;
    slot.callback.store(nullptr);
    slot.fileFailures.store(0);
    CloseFile(slot);
    std::lock_guard lock(slot.stateLock);
    slot.info = InfoText{};
    slot.port = port;
    slot.open = true;
    ++slot.generation;
}

// Gives the slot back; the caller holds the slot's input lock.
void FreeSlot(RecorderSlot &slot, std::uint8_t port)
{
    {
        std::lock_guard lock(slot.stateLock);
        slot.open = false;
    }
    RecorderTable &table = Recorders();
    std::lock_guard lock(table.tableLock);
    const auto index = static_cast<std::size_t>(&slot - table.slots.data());
    table.owner[index] = -1;
    table.entry[port].store(-1, std::memory_order_release);
}

// Whether slot is the open recorder of port; the caller holds the slot's
// state lock or its input lock.
bool Serves(const RecorderSlot &slot, std::uint8_t port)
{
    return slot.open && slot.port == port;
}

int Refuse(std::uint8_t port, int code, const char *detail)
{
    linnox::NoteFailure(port, code, "Dlog_Open", detail);
    return 0;
}

// Registers the recorder with the port's link and switches Dlog acceptance
// on; on failure removes the registration again. Both calls are single
// stores in the link, so the caller may hold the slot's input lock: input
// that arrives at once then waits until the log file is open.
bool RegisterWithLink(std::uint8_t port)
{
    const LinkSeam &link = Seam();
    if (link.dlogRegisterCallback(port, Dlog_InputData) == 0) {
        Refuse(port, EBUSY, "the Dlog channel has another callback");
        return false;
    }
    if (link.dlogSetAckResponse(port, 1) == 0) {
        link.dlogRegisterCallback(port, nullptr);
        return false;
    }
    return true;
}

void UnregisterFromLink(std::uint8_t port)
{
    Seam().dlogSetAckResponse(port, 0);
    Seam().dlogRegisterCallback(port, nullptr);
}

}  // namespace

}  // namespace linnox::dlog

using namespace linnox::dlog;

int linnox::Dlog_Init()
{
    RecorderTable &table = Recorders();
    if (table.initialised.load()) return 1;
    std::lock_guard lock(table.tableLock);
    for (auto &entry : table.entry) entry.store(-1);
    table.owner.fill(-1);
    table.initialised.store(true);
    return 1;
}

extern "C" LINNOX_API int Dlog_Open(uint8_t port, const char *pattern, uint32_t period)
{
    if (!Recorders().initialised.load() || port > linnox::ports::kPortCount) return 0;
    if (!PatternFits(pattern)) return Refuse(port, ENAMETOOLONG, "pattern over 127 characters");
    const int index = ClaimSlot(port);
    if (index < 0) {
        return Dlog_IsOpen(port) ? Refuse(port, EBUSY, "the port has a recorder")
                                 : Refuse(port, ENOSPC, "all 4 recorders in use");
    }
    RecorderSlot &slot = Recorders().slots[static_cast<std::size_t>(index)];
    unsigned generation = 0;
    {
        std::lock_guard lock(slot.inputLock);
        ClearSlot(slot, port);
        generation = slot.generation;
    }
    bool openedLink = false;
    if (port != 0 && Seam().isOpen(port) != 1) {
        if (Seam().open(port, kLinkBaud) == 0) {
            std::lock_guard lock(slot.inputLock);
            if (slot.generation == generation && slot.open) FreeSlot(slot, port);
            return 0;
        }
        openedLink = true;
    }
    std::unique_lock lock(slot.inputLock);
    const bool closedMeanwhile = slot.generation != generation || !slot.open;
    bool opened = !closedMeanwhile && (port == 0 || RegisterWithLink(port));
    // A recorder that was asked for files but cannot create the first one
    // would record nothing: refused rather than reported as recording.
    if (opened && pattern != nullptr && pattern[0] != '\0' &&
        !OpenFirstFile(slot, pattern, period)) {
        if (port != 0) UnregisterFromLink(port);
        opened = false;
    }
    if (!opened) {
        if (!closedMeanwhile) FreeSlot(slot, port);
        lock.unlock();
        // Outside the lock: closing the link waits for its dispatch thread.
        if (openedLink) Seam().close(port);
        return 0;
    }
    return 1;
}

extern "C" LINNOX_API int Dlog_Close(uint8_t port)
{
    RecorderSlot *slot = FindSlot(port);
    if (slot == nullptr) return 0;
    if (port != 0) UnregisterFromLink(port);
    std::unique_lock lock(slot->inputLock, std::defer_lock);
    if (!linnox::LockWithinCloseWait(lock)) {
        // A frame callback still runs, perhaps waiting for a lock the caller
        // holds. No further frame reaches it; a later Dlog_Close finishes.
        std::lock_guard state(slot->stateLock);
        if (Serves(*slot, port)) slot->callback.store(nullptr);
        return 0;
    }
    if (!Serves(*slot, port)) return 0;
    slot->callback.store(nullptr);
    Rotate(*slot);
    CloseFile(*slot);
    FreeSlot(*slot, port);
    return 1;
}

extern "C" LINNOX_API int Dlog_IsOpen(uint8_t port)
{
    return FindSlot(port) != nullptr ? 1 : 0;
}

// Registration and the info text take only the state lock: a frame callback
// that waits for the registering thread must not hold them up.
extern "C" LINNOX_API int Dlog_RegisterCallback(uint8_t port, Dlog_FrameCallback callback)
{
    RecorderSlot *slot = FindSlot(port);
    if (slot == nullptr) return 0;
    std::lock_guard lock(slot->stateLock);
    if (!Serves(*slot, port)) return 0;
    return linnox::RegisterCallbackOnce(slot->callback, callback);
}

extern "C" LINNOX_API int Dlog_StoreInfo(uint8_t port, uint16_t length, const uint8_t *data)
{
    RecorderSlot *slot = FindSlot(port);
    if (slot == nullptr || (data == nullptr && length != 0)) return 0;
    std::lock_guard lock(slot->stateLock);
    if (!Serves(*slot, port)) return 0;
    const std::size_t n = std::min<std::size_t>(length, kInfoCapacity - 1);
    if (n != 0) std::memcpy(slot->info.text.data(), data, n);
    slot->info.text[n] = 0;
    slot->info.length = static_cast<std::uint16_t>(n + 1);
    return slot->info.length;
}

extern "C" LINNOX_API int Dlog_NotifyZsu(uint8_t port)
{
    if (port == 0) return 1;
    return Seam().dlogSendMsg(port, static_cast<uint16_t>(kZsuNotification.size()),
                              kZsuNotification.data());
}

extern "C" LINNOX_API int Dlog_GetFileFailures(uint8_t port, uint32_t *failures)
{
    RecorderSlot *slot = FindSlot(port);
    if (slot == nullptr || failures == nullptr) return 0;
    *failures = slot->fileFailures.load();
    return 1;
}
