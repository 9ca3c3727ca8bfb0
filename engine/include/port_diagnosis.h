#pragma once

// Says why a serial port could not be opened, in terms an operator can act
// on. Linnox reports only success or failure, so this looks at the device
// itself: it maps the port number to its path the way Linnox does, opens the
// device once more to learn the reason, and looks through /proc for the
// process that holds it.

#include <sys/types.h>

#include <cstdint>
#include <string>

enum class PortProblem {
    Missing,       // the path names nothing (or an adapter that is gone)
    NoPermission,  // the user may not open it: not in the dialout group
    Held,          // another process has it open or locked
    NotSerial,     // it opens, but it is no terminal device
    OpensNow,      // it opens and nobody holds it: the fault has passed
    Other,         // any other reason: see the error number
};

struct PortDiagnosis {
    PortProblem problem = PortProblem::Other;
    std::string path;
    int error = 0;        // errno of the failed open (Windows: its system error), 0 when it opened
    pid_t holderPid = 0;  // 0 when no holder was found
    std::string holderName;  // its command name (/proc/PID/comm)
};

// The device path of port n, found as Linnox finds it: $LINNOX_COM<n>, the
// port map files, else /dev/ttyS<n-1>.
std::string Upg_PortPath(std::uint8_t port);

// What an errno of open(2) on a device means to the operator.
PortProblem Upg_ClassifyOpenError(int error);

// Finds a process other than this one that has path open; 0 when none can be
// seen (other users' processes are visible only to root).
pid_t Upg_FindPortHolder(const std::string &path, std::string *name);

PortDiagnosis Upg_DiagnosePort(const std::string &path);

// After a check that got no answer: one line naming another process that has
// the port's device open without a lock (a forgotten terminal, a modem
// prober), which may have read the device's answers; empty when none is seen.
std::string Upg_DescribePortSharing(std::uint8_t port);

// One line without line end, naming the port, its path and the reason. Call
// it right after Com_Open failed on the port: the reason Linnox kept for that
// failure is its starting point.
std::string Upg_DescribePortProblem(std::uint8_t port);
std::string Upg_DescribePortProblem(std::uint8_t port, const PortDiagnosis &diagnosis);
