#include "serial/overlapped_win32.h"

namespace linnox::serial {

namespace {

bool Start(OpenDevice &d, IoContext &context, bool isRead, void *buffer, DWORD count, DWORD &moved)
{
    context.overlapped = OVERLAPPED{};
    context.overlapped.hEvent = context.done.get();
    return isRead ? ReadFile(d.device.get(), buffer, count, &moved, &context.overlapped) != 0
                  : WriteFile(d.device.get(), buffer, count, &moved, &context.overlapped) != 0;
}

// Waits for the pending transfer, cancelling it when a close or purge asks:
// CancelIoEx ends a read whatever the driver makes of PURGE_RXABORT.
IoEnd Finish(OpenDevice &d, IoContext &context, DWORD &moved,
             const std::atomic<std::uint64_t> *epoch, std::uint64_t expected)
{
    bool cancelled = false;
    auto cancel = [&] {
        if (cancelled) return;
        cancelled = true;
        (void)CancelIoEx(d.device.get(), &context.overlapped);
    };
    // A purge that came between the read's start and its request did not see
    // the request to cancel it: looked at once the request stands.
    if (epoch != nullptr && epoch->load() != expected) cancel();
    const HANDLE waits[2] = {context.done.get(), d.closeSignal.get()};
    if (!cancelled && WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) cancel();
    for (;;) {
        if (GetOverlappedResult(d.device.get(), &context.overlapped, &moved, TRUE) != 0) {
            return IoEnd::kDone;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) continue;
        if (error == ERROR_OPERATION_ABORTED) return IoEnd::kCancelled;
        // Windows ends a transfer cut short by its time-out with success and
        // fewer bytes; some drivers (wine's among them) report the time-out.
        if (error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT) return IoEnd::kDone;
        return IoEnd::kFailed;
    }
}

}  // namespace

IoEnd RunOverlapped(OpenDevice &d, IoContext &context, bool isRead, void *buffer, DWORD count,
                    DWORD &moved, const std::atomic<std::uint64_t> *epoch, std::uint64_t expected)
{
    moved = 0;
    if (Start(d, context, isRead, buffer, count, moved)) return IoEnd::kDone;
    const DWORD error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED) return IoEnd::kAbortedAtOnce;
    if (error != ERROR_IO_PENDING) return IoEnd::kFailed;
    return Finish(d, context, moved, epoch, expected);
}

bool UseTimeouts(OpenDevice &d, bool isRead, const COMMTIMEOUTS &wanted)
{
    std::lock_guard<std::mutex> lock(d.timeouts.lock);
    COMMTIMEOUTS next = d.timeouts.values;
    if (isRead) {
        next.ReadIntervalTimeout = wanted.ReadIntervalTimeout;
        next.ReadTotalTimeoutMultiplier = wanted.ReadTotalTimeoutMultiplier;
        next.ReadTotalTimeoutConstant = wanted.ReadTotalTimeoutConstant;
    } else {
        next.WriteTotalTimeoutMultiplier = wanted.WriteTotalTimeoutMultiplier;
        next.WriteTotalTimeoutConstant = wanted.WriteTotalTimeoutConstant;
    }
    const COMMTIMEOUTS &now = d.timeouts.values;
    if (d.timeouts.known && next.ReadIntervalTimeout == now.ReadIntervalTimeout &&
        next.ReadTotalTimeoutMultiplier == now.ReadTotalTimeoutMultiplier &&
        next.ReadTotalTimeoutConstant == now.ReadTotalTimeoutConstant &&
        next.WriteTotalTimeoutMultiplier == now.WriteTotalTimeoutMultiplier &&
        next.WriteTotalTimeoutConstant == now.WriteTotalTimeoutConstant) {
        return true;
    }
    if (SetCommTimeouts(d.device.get(), &next) == 0) return false;
    d.timeouts.values = next;
    d.timeouts.known = true;
    return true;
}

}  // namespace linnox::serial
