#pragma once

// Says why a serial port could not be opened, in terms an operator can act
// on. It starts from the reason the failed opening gave, opens the device
// once more only when that leaves something to find out, and looks for the
// process that holds it. The probing is the platform's (port_diagnosis_posix);
// the lines are common.

#include <sys/types.h>

#include <string>

namespace linnox::ports {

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
    int error = 0;           // errno of the failed open, 0 when it opened
    pid_t holderPid = 0;     // 0 when no holder was found
    std::string holderName;  // its command name
};

// What an errno of open(2) on a device means to the operator.
PortProblem ClassifyOpenError(int error);

// What a failed opening's error means, with the node at path seen for
// itself: a socket or FIFO there exists, but is no device.
PortProblem ProblemOfOpenError(const std::string &path, int error);

// Finds a process other than this one that has path open; 0 when none can be
// seen (other users' processes are visible only to root).
pid_t FindPortHolder(const std::string &path, std::string *name);

// Opens the device to find out: missing, not permitted, held (and by whom),
// not a terminal, or it opens now.
PortDiagnosis DiagnosePort(const std::string &path);

// One line without line end naming the port, its path and the reason.
std::string DescribePortProblem(int port, const PortDiagnosis &diagnosis);

// The line for a port whose opening just failed. openError is the errno the
// opening kept (Linnox_GetLastFailure), 0 when none: the reason starts from
// it, so that a device that appears a moment later is still reported as
// missing. Names the port map that cannot be read when that is the reason.
std::string DescribeFailedOpen(int port, int openError);

// After a check that got no answer: one line naming another process that has
// the port's device open without a lock (a forgotten terminal, a modem
// prober), which may have read the device's answers; empty when none is seen.
std::string DescribePortSharing(int port);

}  // namespace linnox::ports
