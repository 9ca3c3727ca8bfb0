#pragma once

#include <windows.h>

#include <mutex>

#include "serial/unique_handle.h"

namespace linnox::serial {

// The read or write context of an opening: the OVERLAPPED record of the one
// transfer in progress and its completion event (auto-reset). A purge or a
// close names the record to CancelIoEx, so it lives as long as the opening.
struct IoContext {
    OVERLAPPED overlapped{};
    UniqueHandle done;
};

// The device time-outs last put in force, so that a transfer calls
// SetCommTimeouts only when they change. Reads set the read fields and writes
// the write fields, each under its own port lock, so this lock is only ever
// held for the call itself.
struct AppliedTimeouts {
    std::mutex lock;
    COMMTIMEOUTS values{};
    bool known = false;
};

// The handles of one opening of a port, filled in place by the opening (the
// record holds a mutex and OVERLAPPED records that must not move).
struct OpenDevice {
    UniqueHandle device;       // \\.\COMn, opened for overlapped I/O
    IoContext read;            // guarded by the port's readLock
    IoContext write;           // guarded by the port's writeLock
    UniqueHandle closeSignal;  // manual-reset event: set once at close
    UniqueHandle lineTimer;    // waitable timer for the wait until bytes have left
    AppliedTimeouts timeouts;
};

}  // namespace linnox::serial
