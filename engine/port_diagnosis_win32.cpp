// Why a COM port could not be opened, on Windows. Port n is the device
// \\.\COMn; Windows does not say which program holds a port, so a port
// that refuses access is named as held by another program without a name.

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "linnox.h"
#include "port_diagnosis.h"
#include "ports/port_diagnosis.h"
#include "ports/port_limits.h"

namespace {

using linnox::ports::PortDiagnosis;
using linnox::ports::PortProblem;

// What Windows' error of CreateFile on a COM device means to the operator.
struct WinErrorProblem {
    DWORD error;
    PortProblem problem;
};

constexpr WinErrorProblem kCreateFileErrors[] = {
    {ERROR_FILE_NOT_FOUND, PortProblem::Missing},
    {ERROR_PATH_NOT_FOUND, PortProblem::Missing},
    {ERROR_DEV_NOT_EXIST, PortProblem::Missing},
    {ERROR_DEVICE_NOT_CONNECTED, PortProblem::Missing},
    // A COM device is opened exclusively: another opening is refused with
    // "access denied" while a program has it.
    {ERROR_ACCESS_DENIED, PortProblem::Held},
    {ERROR_SHARING_VIOLATION, PortProblem::Held},
    {ERROR_BUSY, PortProblem::Held},
};

std::string SystemText(DWORD error)
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string shown(text, length);
    while (!shown.empty() &&
           (shown.back() == '\n' || shown.back() == '\r' || shown.back() == '.')) {
        shown.pop_back();
    }
    return shown.empty() ? "error " + std::to_string(error) : shown;
}

// What an errno value Linnox kept for a failed opening means.
PortProblem ClassifyOpenError(int error)
{
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return PortProblem::Missing;
        case EACCES:
        case EPERM:
        case EBUSY:
            return PortProblem::Held;
        case ENOTTY:
            return PortProblem::NotSerial;
        default:
            return PortProblem::Other;
    }
}

// The failure Linnox recorded last on the port is that of the opening that
// just failed: the port was not open, so nothing else ran on it.
PortProblem KeptOpenFailure(std::uint8_t port)
{
    Linnox_Failure failure{};
    if (Linnox_GetLastFailure(port, &failure) != 1 || failure.code == 0) return PortProblem::Other;
    return ClassifyOpenError(failure.code);
}

PortDiagnosis DiagnosePort(const std::string &path)
{
    PortDiagnosis d;
    d.path = path;
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        d.error = static_cast<int>(error);
        d.problem = PortProblem::Other;
        for (const WinErrorProblem &entry : kCreateFileErrors) {
            if (entry.error == error) {
                d.problem = entry.problem;
            }
        }
        return d;
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    d.problem = GetCommState(handle, &settings) ? PortProblem::OpensNow : PortProblem::NotSerial;
    CloseHandle(handle);
    return d;
}

std::string Describe(std::uint8_t port, const PortDiagnosis &d)
{
    const std::string name = "COM" + std::to_string(port);
    if (port == 0 || port > linnox::ports::kPortCount)
        return name + ": only ports 1 to 32 name a device";
    const std::string head = name + " is " + d.path + ": ";
    switch (d.problem) {
        case PortProblem::Missing:
            return head +
                   "the device does not exist (is the adapter plugged in? Device Manager lists "
                   "the COM ports under \"Ports (COM & LPT)\")";
        case PortProblem::NoPermission:
            return head + "access denied";
        case PortProblem::Held:
            return head + "held by another program; close the program using the port";
        case PortProblem::NotSerial:
            return head + "not a serial device";
        case PortProblem::OpensNow:
            return head + "it opens now; it was busy for a moment or refused the line settings";
        case PortProblem::Other:
            return head + "cannot be opened: " + SystemText(static_cast<DWORD>(d.error));
    }
    return head;
}

}  // namespace

std::string Upg_PortPath(std::uint8_t port)
{
    return "\\\\.\\COM" + std::to_string(port);
}

std::string Upg_DescribePortSharing(std::uint8_t)
{
    // Windows opens a COM device for one program at a time: nobody else can
    // be reading it unseen.
    return {};
}

std::string Upg_DescribePortProblem(std::uint8_t port)
{
    if (port == 0 || port > linnox::ports::kPortCount) return Describe(port, PortDiagnosis{});
    const std::string path = Upg_PortPath(port);
    const PortProblem kept = KeptOpenFailure(port);
    if (kept != PortProblem::Missing && kept != PortProblem::NotSerial) {
        return Describe(port, DiagnosePort(path));
    }
    PortDiagnosis d;
    d.path = path;
    d.problem = kept;
    return Describe(port, d);
}
