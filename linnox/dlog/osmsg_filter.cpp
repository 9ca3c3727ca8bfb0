// Message filter: per-port dispatch tables indexed by interface and primitive
// id, filled by registration by name.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "catalogue.h"
#include "close_wait.h"
#include "link_seam.h"
#include "linnox.h"
#include "linnox_init.h"
#include "never_destroyed.h"
#include "register_callback.h"

namespace {

using linnox::catalogue::kInterfaceCount;
using linnox::catalogue::kInterfaces;
using linnox::ports::kPortCount;
using linnox::ports::kPortTableSize;

using Entry = std::atomic<Osmsg_MsgCallback>;

// Entry 0 of a list is the interface callback, entry k + 1 that of primitive k.
struct DispatchTable {
    std::array<std::unique_ptr<Entry[]>, kInterfaceCount> lists;
};

// Lock order: dispatchLock, then tableLock. No callback runs under
// tableLock, so registration never waits for a callback (which may itself
// wait for the registering thread).
struct FilterPort {
    // Held while a message is dispatched, so Osmsg_Close never frees the
    // table under Osmsg_Filter. Recursive because callbacks may register or
    // close on their own port; timed because Osmsg_Close gives up after
    // kCloseWait.
    std::recursive_timed_mutex dispatchLock;
    // An Osmsg_Close gave up while a dispatch ran: no further callback is
    // called until the filter is closed and opened again.
    std::atomic<bool> halted{false};
    // Held while the table is looked up for registration, installed or
    // removed; the entries themselves are atomic.
    std::mutex tableLock;
    std::unique_ptr<DispatchTable> table;  // changed under both locks, read under either
    unsigned generation = 0;               // like table; counts openings
    std::atomic<Osmsg_MsgCallback> all{nullptr};
};

// A link's dispatch thread may be inside Osmsg_Filter while the process ends.
std::array<FilterPort, kPortTableSize> &Ports()
{
    static linnox::NeverDestroyed<std::array<FilterPort, kPortTableSize>> ports;
    return ports.Get();
}

std::unique_ptr<DispatchTable> AllocateTable()
{
    std::unique_ptr<DispatchTable> table(new (std::nothrow) DispatchTable);
    if (!table) return nullptr;
    for (int i = 0; i < kInterfaceCount; ++i) {
        const std::size_t entries = kInterfaces[i].primitiveCount + 1;
        table->lists[static_cast<std::size_t>(i)].reset(new (std::nothrow) Entry[entries]());
        if (!table->lists[static_cast<std::size_t>(i)]) return nullptr;
    }
    return table;
}

// Stores callback into entry of interface name (primitive name or, when null,
// the interface entry) if that entry is still empty; null clears it.
int Register(uint8_t port, const char *interfaceName, const char *primitiveName,
             Osmsg_MsgCallback callback)
{
    if (port > kPortCount || interfaceName == nullptr) return 0;
    const int iface = linnox::catalogue::FindInterface(interfaceName);
    if (iface < 0) return 0;
    std::size_t entry = 0;
    if (primitiveName != nullptr) {
        const int prim = linnox::catalogue::FindPrimitive(iface, primitiveName);
        if (prim < 0) return 0;
        entry = static_cast<std::size_t>(prim) + 1;
    }
    FilterPort &state = Ports()[port];
    std::lock_guard lock(state.tableLock);
    if (!state.table) return 0;
    auto &list = state.table->lists[static_cast<std::size_t>(iface)];
    return linnox::RegisterCallbackOnce(list[entry], callback);
}

}  // namespace

int linnox::Osmsg_Init()
{
    (void)Ports();
    return 1;
}

extern "C" LINNOX_API int Osmsg_Open(uint8_t port, const char *pattern, uint32_t period)
{
    if (port > kPortCount) return 0;
    // The offline port has no recorder of the filter's: a pattern there
    // would be silently unused.
    if (port == 0 && pattern != nullptr && pattern[0] != '\0') return 0;
    FilterPort &state = Ports()[port];
    {
        std::lock_guard lock(state.tableLock);
        if (state.table) return 0;
    }
    bool openedRecorder = false;
    if (port != 0 && Dlog_IsOpen(port) == 0) {
        if (Dlog_Open(port, pattern, period) == 0) return 0;
        openedRecorder = true;
    }
    // Dlog_Close is called only outside the filter's locks: it takes the
    // recorder's input lock, which an input holds while it waits for
    // dispatchLock.
    std::unique_ptr<DispatchTable> table = AllocateTable();
    bool installed = false;
    {
        std::lock_guard dispatch(state.dispatchLock);
        std::lock_guard lock(state.tableLock);
        if (table && !state.table) {
            // The all-messages callback may have been registered before.
            state.halted.store(false);
            state.table = std::move(table);
            ++state.generation;
            installed = true;
        }
    }
    if (installed && port != 0 && Dlog_RegisterCallback(port, Osmsg_Filter) == 0) {
        // The recorder already feeds someone else: the filter would stay deaf.
        std::lock_guard dispatch(state.dispatchLock);
        std::lock_guard lock(state.tableLock);
        state.table.reset();
        ++state.generation;
        installed = false;
    }
    if (!installed) {
        if (openedRecorder) Dlog_Close(port);
        return 0;
    }
    return 1;
}

extern "C" LINNOX_API int Osmsg_Close(uint8_t port)
{
    if (port > kPortCount) return 0;
    FilterPort &state = Ports()[port];
    {
        std::lock_guard lock(state.tableLock);
        if (!state.table) return 0;
    }
    // A recorder still open after Dlog_Close gave up on a running callback.
    if (port != 0 && Dlog_Close(port) == 0 && Dlog_IsOpen(port) != 0) return 0;
    std::unique_ptr<DispatchTable> table;
    {
        // Waits for a dispatch running on another thread, for a while.
        std::unique_lock dispatch(state.dispatchLock, std::defer_lock);
        if (!linnox::LockWithinCloseWait(dispatch)) {
            state.halted.store(true);
            return 0;
        }
        std::lock_guard lock(state.tableLock);
        if (!state.table) return 0;
        state.all.store(nullptr);
        table = std::move(state.table);
        ++state.generation;
    }
    return 1;
}

extern "C" LINNOX_API void Osmsg_Filter(int port, int tag, uint8_t *message)
{
    const auto p = static_cast<uint8_t>(port);
    if (p > kPortCount || message == nullptr) return;
    const int iface = message[0];
    const int prim = message[1];
    if (iface >= kInterfaceCount) return;
    FilterPort &state = Ports()[p];
    std::lock_guard lock(state.dispatchLock);
    if (!state.table || state.halted.load()) return;
    const unsigned generation = state.generation;
    // After every call the table is looked up again: a callback may have
    // closed the filter of its own port, or a closing given up on it.
    auto stillOpen = [&] {
        return state.table && state.generation == generation && !state.halted.load();
    };
    if (Osmsg_MsgCallback all = state.all.load()) {
        all(iface, prim, tag, message);
        if (!stillOpen()) return;
    }
    if (Osmsg_MsgCallback callback =
            state.table->lists[static_cast<std::size_t>(iface)][0].load()) {
        callback(iface, prim, tag, message);
        if (!stillOpen()) return;
    }
    if (static_cast<std::uint32_t>(prim) < kInterfaces[iface].primitiveCount) {
        const auto entry = static_cast<std::size_t>(prim) + 1;
        if (Osmsg_MsgCallback callback =
                state.table->lists[static_cast<std::size_t>(iface)][entry].load()) {
            callback(iface, prim, tag, message);
        }
    }
}

extern "C" LINNOX_API int Osmsg_RegisterAllMsgs(uint8_t port, Osmsg_MsgCallback callback)
{
    if (port > kPortCount) return 0;
    return linnox::RegisterCallbackOnce(Ports()[port].all, callback);
}

extern "C" LINNOX_API int Osmsg_RegisterInterface(uint8_t port, const char *interfaceName,
                                                  Osmsg_MsgCallback callback)
{
    return Register(port, interfaceName, nullptr, callback);
}

extern "C" LINNOX_API int Osmsg_RegisterPrim(uint8_t port, const char *interfaceName,
                                             const char *primitiveName, Osmsg_MsgCallback callback)
{
    if (primitiveName == nullptr) return 0;
    return Register(port, interfaceName, primitiveName, callback);
}
