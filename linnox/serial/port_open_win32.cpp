// Opening and closing a port on the Win32 communications API: \\.\COMn,
// opened exclusively for overlapped I/O, raw 8-bit line, DTR and RTS low.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "last_failure.h"
#include "serial/overlapped_win32.h"
#include "serial/port_state.h"
#include "serial/win32_error.h"

namespace linnox::serial {

namespace {

// Asks for a timer that fires within a fraction of a millisecond (Windows 10
// 1803 and later); elsewhere an ordinary one.
constexpr DWORD kHighResolutionTimer = 0x00000002;

HANDLE MakeLineTimer()
{
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    return timer != nullptr ? timer : CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

// The line settings Linnox works with: the baud rate asked for, 8 data bits,
// no parity, no flow control of any kind, binary, DTR and RTS low and under
// the program's control, no abort on a line error; the stop bits stay as the
// device had them.
void MakeRaw(DCB &dcb, std::uint32_t baud)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baud;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
}

// Applies the settings and reads them back: the line's rate and bits per
// byte, or nothing when the device refused them or reports another rate.
std::optional<LineTiming> ConfigureLine(HANDLE device, std::uint32_t baud)
{
    if (baud == 0) return std::nullopt;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(device, &dcb) == 0) {
        dcb = DCB{};
        dcb.StopBits = ONESTOPBIT;
    }
    MakeRaw(dcb, baud);
    if (SetCommState(device, &dcb) == 0) return std::nullopt;
    DCB back{};
    back.DCBlength = sizeof back;
    if (GetCommState(device, &back) == 0) return std::nullopt;
    if (!RateAccepted(baud, back.BaudRate) || back.ByteSize != 8 || back.Parity != NOPARITY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // Start bit, eight data bits, the stop bits (one and a half counted as two).
    const std::uint32_t stopBits = back.StopBits == ONESTOPBIT ? 1 : 2;
    return LineTiming{back.BaudRate, 1 + 8 + stopBits};
}

// Receive side and any transfer in progress. Output already queued is left
// to go out: a closing waited for it, and on a pseudo-terminal behind the
// port discarding it would take back bytes the far end has not read yet.
constexpr DWORD kOpenPurge = PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT;

bool CreateHandles(OpenDevice &d)
{
    d.read.done = UniqueHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    d.write.done = UniqueHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    d.closeSignal = UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    d.lineTimer = UniqueHandle(MakeLineTimer());
    return d.read.done.valid() && d.write.done.valid() && d.closeSignal.valid() &&
           d.lineTimer.valid();
}

bool ReleaseHandles(OpenDevice &d)
{
    const bool closed = d.device.reset();
    d.read.done.reset();
    d.write.done.reset();
    d.closeSignal.reset();
    d.lineTimer.reset();
    d.timeouts.known = false;
    return closed;
}

}  // namespace

bool OpenLocked(PortState &p, std::uint8_t port, std::uint32_t baud)
{
    char name[16];
    std::snprintf(name, sizeof name, "\\\\.\\COM%u", unsigned{port});
    OpenDevice &d = p.fds;
    auto fail = [&](const char *step) {
        NoteFailure(port, ErrnoOf(GetLastError()), "Com_Open", step);
        ReleaseHandles(d);
        return false;
    };
    if (!CreateHandles(d)) return fail(name);
    // Not shared: Windows refuses a second opening with ERROR_ACCESS_DENIED.
    d.device = UniqueHandle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!d.device.valid()) return fail(name);
    DWORD errors = 0;
    (void)ClearCommError(d.device.get(), &errors, nullptr);
    (void)PurgeComm(d.device.get(), kOpenPurge);
    const std::optional<LineTiming> line = ConfigureLine(d.device.get(), baud);
    if (!line) return fail(name);
    const Timeouts t = kOpenTimeouts;
    const COMMTIMEOUTS initial{t.readInterval, t.readPerByte, t.readConstant, t.writePerByte,
                               t.writeConstant};
    if (!UseTimeouts(d, true, initial) || !UseTimeouts(d, false, initial)) return fail(name);
    (void)PurgeComm(d.device.get(), kOpenPurge);
    MarkOpened(p, baud, *line);
    return true;
}

int CloseLocked(PortState &p)
{
    p.open = false;
    return ReleaseHandles(p.fds) ? 1 : 0;
}

void SignalClose(PortState &p)
{
    std::shared_lock<std::shared_mutex> lock(p.gate);
    if (p.open) SetEvent(p.fds.closeSignal.get());
}

int PurgeInput(PortState &p)
{
    // The epoch moves first, so a read that starts its request after the
    // cancel below still sees the purge and cancels itself.
    p.purgeEpoch.fetch_add(1, std::memory_order_seq_cst);
    OpenDevice &d = p.fds;
    const int result = PurgeComm(d.device.get(), PURGE_RXABORT | PURGE_RXCLEAR) != 0 ? 1 : 0;
    (void)CancelIoEx(d.device.get(), &d.read.overlapped);
    return result;
}

}  // namespace linnox::serial
