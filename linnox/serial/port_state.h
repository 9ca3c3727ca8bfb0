#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "port_limit.h"
#include "serial/clock.h"
#include "serial/line_timing.h"
#include "serial/open_device.h"
#include "serial/timeouts.h"

namespace linnox::serial {

// Bytes taken from the device beyond what a read asked for, so that the next
// small read needs no system call. Stamped with the purge epoch it was filled
// in; a purge since then makes it stale.
struct ReadAhead {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t head = 0;
    std::size_t tail = 0;
    std::uint64_t epoch = 0;

    std::size_t available() const { return tail - head; }
    void clear() { head = tail = 0; }
    // Moves up to wanted buffered bytes to out; the number moved.
    std::size_t take(std::uint8_t *out, std::size_t wanted)
    {
        const std::size_t n = std::min(wanted, available());
        std::memcpy(out, bytes.data() + head, n);
        head += n;
        return n;
    }
};

// One record per port number. Lock order: readLock or writeLock first, then
// gate. Open, close and reopen hold gate exclusively; every use of the
// descriptors holds it shared, so a descriptor is never closed under a poll.
struct PortState {
    std::shared_mutex gate;
    std::mutex readLock;
    std::mutex writeLock;

    // Written with gate held exclusively; read under gate, or without it by
    // Com_Open, which refuses an open port at once instead of waiting for
    // the gate behind a read in progress.
    std::atomic<bool> open{false};
    // Guarded by gate.
    OpenDevice fds;
    std::uint32_t baud = 0;
    LineTiming line{};
    std::uint64_t generation = 0;

    // Guarded by readLock.
    ReadAhead readAhead;

    // Guarded by writeLock: when the last byte queued so far will have left
    // the line at the line's own rate, and the opening (generation) that
    // queued it; a new opening flushed those bytes.
    Clock::time_point lineIdleAt{};
    std::uint64_t lineGeneration = 0;

    // Set while Com_Close waits for the gate, so no new use starts.
    std::atomic<bool> closing{false};
    // Bumped by every purge and every opening.
    std::atomic<std::uint64_t> purgeEpoch{0};
    // Set by a reopen after a hang-up, cleared when bytes arrive: a second
    // hang-up before any byte closes the port instead of reopening it again.
    std::atomic<bool> reopenedWithoutData{false};

    std::atomic<std::uint32_t> readInterval{0};
    std::atomic<std::uint32_t> readPerByte{0};
    std::atomic<std::uint32_t> readConstant{0};
    std::atomic<std::uint32_t> writePerByte{0};
    std::atomic<std::uint32_t> writeConstant{0};

    Timeouts timeouts() const
    {
        return {readInterval.load(std::memory_order_relaxed),
                readPerByte.load(std::memory_order_relaxed),
                readConstant.load(std::memory_order_relaxed),
                writePerByte.load(std::memory_order_relaxed),
                writeConstant.load(std::memory_order_relaxed)};
    }
    void setTimeouts(const Timeouts &t)
    {
        readInterval.store(t.readInterval, std::memory_order_relaxed);
        readPerByte.store(t.readPerByte, std::memory_order_relaxed);
        readConstant.store(t.readConstant, std::memory_order_relaxed);
        writePerByte.store(t.writePerByte, std::memory_order_relaxed);
        writeConstant.store(t.writeConstant, std::memory_order_relaxed);
    }
};

// The record of port 1 to 32; never destroyed, so a thread still using a port
// while the process exits finds it intact.
PortState &Port(std::uint8_t port);

// Holds the gate shared while the port is open and not closing.
class PortUse {
   public:
    explicit PortUse(PortState &p);
    explicit operator bool() const { return lock_.owns_lock(); }
    void release() { lock_ = {}; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
};

// Open and close with the gate held exclusively. OpenLocked leaves nothing
// behind when it fails.
bool OpenLocked(PortState &p, std::uint8_t port, std::uint32_t baud);
int CloseLocked(PortState &p);

// Wakes every wait on the port (used before closing it).
void SignalClose(PortState &p);

// Marks the port open after its device was opened and set to line: the
// baud rate for a reopening, the opening's time-outs, a new generation and
// purge epoch. The caller holds the gate exclusively.
void MarkOpened(PortState &p, std::uint32_t baud, const LineTiming &line);

// The time limits of one read or write, counted from its start.
struct TransferLimits {
    Timeouts limits;
    Clock::time_point start;
    std::optional<Clock::time_point> deadline;  // the total time-out; none: no limit
};

// What every read does first, holding readLock and the gate: drops a
// read-ahead that a purge made stale (epoch is the purge epoch the read runs
// in), moves what the read-ahead holds to buffer (got: how many) and works
// out the read's limits.
TransferLimits BeginRead(PortState &p, std::uint8_t *buffer, std::uint16_t count,
                         std::uint64_t &epoch, std::size_t &got);

// What every write does first, holding writeLock and the gate: the line is
// idle at the start of a new opening's first write; the write's limits.
TransferLimits BeginWrite(PortState &p, std::uint16_t count);

// Discards the bytes received and not yet read and ends a read in progress
// on another thread (which then gives 0); the caller holds the gate shared.
// 1 when the device took the purge.
int PurgeInput(PortState &p);

// Closes the hung-up opening and opens the port again with its baud rate,
// unless the port changed meanwhile or this opening is itself a reopening that
// has seen no byte: then the port is left closed, so a dead device cannot
// make a reader reopen it in a loop. The caller holds no gate.
void ReopenAfterHangUp(PortState &p, std::uint8_t port, std::uint64_t generation);

}  // namespace linnox::serial
