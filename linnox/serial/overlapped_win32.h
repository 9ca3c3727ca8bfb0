#pragma once

// One overlapped read or write on an open port, and the device time-outs it
// runs under (Win32).

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "serial/open_device_win32.h"

namespace linnox::serial {

enum class IoEnd {
    kDone,           // completed; `moved` bytes (fewer when a time-out ended it)
    kAbortedAtOnce,  // the driver refused the request with ERROR_OPERATION_ABORTED
    kCancelled,      // a purge or a close ended it
    kFailed,         // any other failure; GetLastError() tells which
};

// Starts the transfer in context and waits for it to end. A close of the
// port (closeSignal) cancels it; so does a purge, which moves *epoch away
// from `expected` (pass null for a write). The transfer has always ended
// when this returns, so buffer and context may be reused.
IoEnd RunOverlapped(OpenDevice &d, IoContext &context, bool isRead, void *buffer, DWORD count,
                    DWORD &moved, const std::atomic<std::uint64_t> *epoch, std::uint64_t expected);

// Puts the read fields (isRead) or the write fields of `wanted` in force,
// calling SetCommTimeouts only when they differ from those in force.
bool UseTimeouts(OpenDevice &d, bool isRead, const COMMTIMEOUTS &wanted);

}  // namespace linnox::serial
