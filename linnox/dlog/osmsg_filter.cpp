// Message filter: per-port dispatch tables indexed by interface and primitive
// id, filled by registration by name.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "catalogue.h"
#include "link_seam.h"
#include "linnox.h"
#include "linnox_init.h"

namespace {

using linnox::kMaxPort;
using linnox::kPortCount;
using linnox::catalogue::kInterfaceCount;
using linnox::catalogue::kInterfaces;

// Entry 0 of a list is the interface callback, entry k + 1 that of primitive k.
struct DispatchTable {
    std::array<std::unique_ptr<Osmsg_MsgCallback[]>, kInterfaceCount> lists;
};

struct FilterPort {
    // Held while a message is dispatched and while the table is created,
    // filled or freed, so Osmsg_Close never frees it under Osmsg_Filter.
    // Recursive because callbacks may register or close on their own port.
    std::recursive_mutex lock;
    std::unique_ptr<DispatchTable> table;  // guarded by lock
    unsigned generation = 0;               // guarded by lock; counts openings
    std::atomic<Osmsg_MsgCallback> all{nullptr};
};

// Never destroyed: a link's dispatch thread runs until the process ends and
// may be inside Osmsg_Filter while static objects are torn down.
std::array<FilterPort, kPortCount> &Ports()
{
    static auto *const ports = new std::array<FilterPort, kPortCount>();
    return *ports;
}

std::unique_ptr<DispatchTable> AllocateTable()
{
    std::unique_ptr<DispatchTable> table(new (std::nothrow) DispatchTable);
    if (!table) return nullptr;
    for (int i = 0; i < kInterfaceCount; ++i) {
        const std::size_t entries = kInterfaces[i].primitiveCount + 1;
        table->lists[static_cast<std::size_t>(i)].reset(new (std::nothrow)
                                                            Osmsg_MsgCallback[entries]());
        if (!table->lists[static_cast<std::size_t>(i)]) return nullptr;
    }
    return table;
}

// Stores callback into entry of interface name (primitive name or, when null,
// the interface entry) if that entry is still empty.
int Register(uint8_t port, const char *interfaceName, const char *primitiveName,
             Osmsg_MsgCallback callback)
{
    if (port > kMaxPort || interfaceName == nullptr) return 0;
    const int iface = linnox::catalogue::FindInterface(interfaceName);
    if (iface < 0) return 0;
    std::size_t entry = 0;
    if (primitiveName != nullptr) {
        const int prim = linnox::catalogue::FindPrimitive(iface, primitiveName);
        if (prim < 0) return 0;
        entry = static_cast<std::size_t>(prim) + 1;
    }
    FilterPort &state = Ports()[port];
    std::lock_guard lock(state.lock);
    if (!state.table) return 0;
    auto &list = state.table->lists[static_cast<std::size_t>(iface)];
    // A set entry stays until Osmsg_Close; storing null leaves it unset.
    if (list[entry] != nullptr) return 0;
    list[entry] = callback;
    return 1;
}

}  // namespace

int linnox::Osmsg_Init()
{
    (void)Ports();
    return 1;
}

extern "C" LINNOX_API int Osmsg_Open(uint8_t port, const char *pattern, uint32_t period)
{
    if (port > kMaxPort) return 0;
    FilterPort &state = Ports()[port];
    {
        std::lock_guard lock(state.lock);
        if (state.table) return 0;
    }
    bool openedRecorder = false;
    if (port != 0 && Dlog_IsOpen(port) == 0) {
        if (Dlog_Open(port, pattern, period) == 0) return 0;
        openedRecorder = true;
    }
    // Dlog_Close is called only outside state.lock: it takes the recorder's
    // input lock, which an input holds while it waits for state.lock.
    std::unique_ptr<DispatchTable> table = AllocateTable();
    bool installed = false;
    {
        std::lock_guard lock(state.lock);
        if (table && !state.table) {
            state.all.store(nullptr);
            state.table = std::move(table);
            ++state.generation;
            installed = true;
        }
    }
    if (installed && port != 0 && Dlog_RegisterCallback(port, Osmsg_Filter) == 0) {
        // The recorder already feeds someone else: the filter would stay deaf.
        std::lock_guard lock(state.lock);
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
    if (port > kMaxPort) return 0;
    FilterPort &state = Ports()[port];
    {
        std::lock_guard lock(state.lock);
        if (!state.table) return 0;
    }
    if (port != 0) Dlog_Close(port);
    std::unique_ptr<DispatchTable> table;
    {
        std::lock_guard lock(state.lock);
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
    if (p > kMaxPort || message == nullptr) return;
    const int iface = message[0];
    const int prim = message[1];
    if (iface >= kInterfaceCount) return;
    FilterPort &state = Ports()[p];
    std::lock_guard lock(state.lock);
    if (!state.table) return;
    const unsigned generation = state.generation;
    // After every call the table is looked up again: a callback may have
    // closed the filter of its own port.
    auto stillOpen = [&] { return state.table && state.generation == generation; };
    if (Osmsg_MsgCallback all = state.all.load()) {
        all(iface, prim, tag, message);
        if (!stillOpen()) return;
    }
    if (Osmsg_MsgCallback callback = state.table->lists[static_cast<std::size_t>(iface)][0]) {
        callback(iface, prim, tag, message);
        if (!stillOpen()) return;
    }
    if (static_cast<std::uint32_t>(prim) < kInterfaces[iface].primitiveCount) {
        const auto entry = static_cast<std::size_t>(prim) + 1;
        if (Osmsg_MsgCallback callback =
                state.table->lists[static_cast<std::size_t>(iface)][entry]) {
            callback(iface, prim, tag, message);
        }
    }
}

extern "C" LINNOX_API int Osmsg_RegisterAllMsgs(uint8_t port, Osmsg_MsgCallback callback)
{
    if (port > kMaxPort) return 0;
    FilterPort &state = Ports()[port];
    std::lock_guard lock(state.lock);
    if (callback != nullptr && state.all.load() != nullptr) return 0;
    state.all.store(callback);
    return 1;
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
