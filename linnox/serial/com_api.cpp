// The exported Com_ functions: the fixed results of the null port and of
// ports above 32, then the work on ports 1 to 32.
#include <cerrno>
#include <cstdio>

#include "last_failure.h"
#include "linnox.h"
#include "serial/modem_lines.h"
#include "serial/port_io.h"
#include "serial/port_state.h"
#include "serial/wire_trace.h"

namespace linnox::serial {

namespace {

constexpr std::uint8_t kNullPort = 0;

bool IsRealPort(std::uint8_t port)
{
    return port != kNullPort && port <= ports::kPortCount;
}

// A null state pointer fails before anything else; the null port reports every input line as on
// (1), and ports above kPortCount give 0.
int GetStatus(std::uint8_t port, ModemLine line, int *state)
{
    if (state == nullptr) return 0;
    if (port == kNullPort) {
        *state = 1;
        return 1;
    }
    return IsRealPort(port) ? GetLine(port, line, state) : 0;
}

int SetOutput(std::uint8_t port, ModemLine line, int on)
{
    // The null port accepts any setting without touching a device; any nonzero on raises the line.
    if (port == kNullPort) return 1;
    return IsRealPort(port) ? SetLine(port, line, on != 0) : 0;
}

}  // namespace

int NoteRefusal(std::uint8_t port, int code, const char *what)
{
    // Always returns 0 so that a Com_ function can return it as its failure result; while
    // QuietSerialFailures is active nothing is recorded.
    if (!QuietSerialFailures::Active()) NoteFailure(port, code, what);
    return 0;
}

void NoteTransfer(std::uint8_t port, const char *what, std::uint16_t requested, const Transfer &t)
{
    if (QuietSerialFailures::Active()) return;
    char detail[48];
    // For example "3 of 10 bytes" when a transfer of 10 stopped after 3; snprintf truncates rather
    // than overruns detail.
    std::snprintf(detail, sizeof detail, "%zu of %u bytes", t.done, unsigned{requested});
    NoteFailure(port, t.code, what, detail, requested, static_cast<std::uint32_t>(t.done));
}

int ApplyTimeouts(std::uint8_t port, const Timeouts &t)
{
    if (port == kNullPort) return 1;
    if (!IsRealPort(port)) return 0;
    // When the PortUse guard tests false the timeouts are left as they were and the result is 0.
    PortUse use(Port(port));
    if (!use) return 0;
    Port(port).setTimeouts(t);
    return 1;
}

std::optional<Timeouts> CurrentTimeouts(std::uint8_t port)
{
    // The null port has no timeouts either, so callers test port 0 themselves.
    if (!IsRealPort(port)) return std::nullopt;
    PortUse use(Port(port));
    if (!use) return std::nullopt;
    return Port(port).timeouts();
}

}  // namespace linnox::serial

using linnox::serial::ModemLine;
using linnox::serial::NoteRefusal;
using linnox::serial::NoteTransfer;
using linnox::serial::Port;
using linnox::serial::PortState;

extern "C" {

LINNOX_API int Com_Open(uint8_t port, uint32_t baud)
{
    if (port == 0) return 1;
    if (port > linnox::ports::kPortCount) return 0;
    PortState &p = Port(port);
    // Looked at before the gate: a read in progress holds the gate for as
    // long as it waits, and an open port is refused without waiting.
    if (p.open.load(std::memory_order_acquire)) return NoteRefusal(port, EBUSY, "Com_Open");
    std::unique_lock<std::shared_mutex> lock(p.gate);
    // Checked again under the gate: another Com_Open may have opened the port between the first
    // check and taking the lock.
    if (p.open) return NoteRefusal(port, EBUSY, "Com_Open");
    linnox::serial::ArmWireTrace();
    return linnox::serial::OpenLocked(p, port, baud) ? 1 : 0;
}

LINNOX_API int Com_Close(uint8_t port)
{
    // Here the null port gives 0 and ports above kPortCount give 1, the reverse of Com_Open.
    if (port == 0) return 0;
    if (port > linnox::ports::kPortCount) return 1;
    PortState &p = Port(port);
    // Wake any read or write in progress first, then wait for it to leave.
    p.closing.store(true, std::memory_order_release);
    linnox::serial::SignalClose(p);
    std::unique_lock<std::shared_mutex> lock(p.gate);
    const int result = p.open ? linnox::serial::CloseLocked(p) : 1;
    // Cleared only after the gate is held and the port is closed, so the flag stays up for the
    // whole wait.
    p.closing.store(false, std::memory_order_release);
    return result;
}

LINNOX_API int Com_Write(uint8_t port, uint16_t length, const uint8_t *data)
{
    if (port == 0) return 1;
    if (port > linnox::ports::kPortCount) return 0;
    // A null buffer is accepted when nothing is to be written.
    if (data == nullptr && length != 0) return NoteRefusal(port, EINVAL, "Com_Write");
    linnox::serial::Transfer t;
    if (linnox::serial::WritePort(Port(port), port, data, length, t)) return 1;
    NoteTransfer(port, "Com_Write", length, t);
    return 0;
}

LINNOX_API int Com_Read(uint8_t port, uint16_t length, uint8_t *buffer)
{
    // A zero-length read succeeds before any other check, even for ports above kPortCount or a
    // null buffer.
    if (length == 0) return 1;
    if (port > linnox::ports::kPortCount) return 0;
    if (port == 0) return 0;
    if (buffer == nullptr) return NoteRefusal(port, EINVAL, "Com_Read");
    linnox::serial::Transfer t;
    if (linnox::serial::ReadPort(Port(port), port, buffer, length, t)) return 1;
    NoteTransfer(port, "Com_Read", length, t);
    return 0;
}

LINNOX_API int Com_PurgeRead(uint8_t port)
{
    if (port == 0) return 0;
    if (port > linnox::ports::kPortCount) return 1;
    PortState &p = Port(port);
    linnox::serial::PortUse use(p);
    // A port that the PortUse guard does not admit counts as purged: 1.
    if (!use) return 1;
    return linnox::serial::PurgeInput(p);
}

LINNOX_API int Com_SetReadTimeout(uint8_t port, uint32_t timeout)
{
    // The null port gets 1 right after this and applies nothing; for any other port an empty
    // result means failure.
    auto t = linnox::serial::CurrentTimeouts(port);
    if (port == 0) return 1;
    if (!t) return 0;
    // All three read fields take the one value: a timeout of 100 sets readInterval, readPerByte
    // and readConstant each to 100, while the other fields keep what the port had.
    t->readInterval = t->readPerByte = t->readConstant = timeout;
    return linnox::serial::ApplyTimeouts(port, *t);
}

LINNOX_API int Com_SetDtr(uint8_t port, int on)
{
    return linnox::serial::SetOutput(port, ModemLine::kDtr, on);
}

LINNOX_API int Com_SetRts(uint8_t port, int on)
{
    return linnox::serial::SetOutput(port, ModemLine::kRts, on);
}

LINNOX_API int Com_GetDcd(uint8_t port, int *state)
{
    return linnox::serial::GetStatus(port, ModemLine::kDcd, state);
}

LINNOX_API int Com_GetCts(uint8_t port, int *state)
{
    return linnox::serial::GetStatus(port, ModemLine::kCts, state);
}

LINNOX_API int Com_GetRi(uint8_t port, int *state)
{
    return linnox::serial::GetStatus(port, ModemLine::kRi, state);
}

LINNOX_API int Com_GetDsr(uint8_t port, int *state)
{
    return linnox::serial::GetStatus(port, ModemLine::kDsr, state);
}

}  // extern "C"
