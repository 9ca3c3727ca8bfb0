// The lines that say why a port does not open, common to every platform.
#include "ports/port_diagnosis.h"

#include <cstring>

#include "ports/port_limits.h"
#include "ports/port_map.h"

namespace linnox::ports {

namespace {

// Programs known to take serial ports on their own, and what to do.
struct KnownHolder {
    const char *name;
    const char *advice;
};

// Matched by exact, case-sensitive comparison with the holder's command name; any other holder
// gets the plain advice to close it.
constexpr KnownHolder kKnownHolders[] = {
    {"ModemManager",
     "ModemManager probes devices that answer AT commands; install the udev rule "
     "99-lbt-no-modemmanager.rules for the adapter or stop ModemManager"},
    {"brltty",
     "brltty (braille display daemon) grabs some USB serial adapters; remove the brltty "
     "package or disable its udev rules"},
};

bool NamesADevice(int port)
{
    // Guards the describers: a port outside this range would otherwise be resolved to
    // /dev/ttyS<n-1> with n-1 below 0 or beyond the map.
    return port >= 1 && port <= kPortCount;
}

// "process N (name); what to do about it".
std::string HolderText(const PortDiagnosis &d)
{
    const std::string text = "process " + std::to_string(d.holderPid) + " (" + d.holderName + ")";
    for (const KnownHolder &known : kKnownHolders) {
        if (d.holderName == known.name) return text + "; " + known.advice;
    }
    return text + "; close that program";
}

std::string HolderAdvice(const PortDiagnosis &d)
{
    // No process with the device open could be found in /proc, so the user is sent to fuser
    // instead of a name.
    if (d.holderPid == 0) {
        return "held by another process; close the program using it (fuser -v " + d.path +
               " names it)";
    }
    return "held by " + HolderText(d);
}

}  // namespace

std::string DescribePortProblem(int port, const PortDiagnosis &d)
{
    const std::string name = "COM" + std::to_string(port);
    if (!NamesADevice(port)) {
        // With kPortCount 32, port 40 gives "COM40: only ports 1 to 32 name a device".
        return name + ": only ports 1 to " + std::to_string(kPortCount) + " name a device";
    }
    const std::string head = name + " is " + d.path + ": ";
    switch (d.problem) {
        case PortProblem::Missing:
            return head + "the device does not exist (is the adapter plugged in? linnox-ports " +
                   "lists the serial devices, and linnox-ports --map " + std::to_string(port) +
                   " DEVICE maps COM" + std::to_string(port) + " to one)";
        case PortProblem::NoPermission:
            return head +
                   "permission denied; add the user to the dialout group "
                   "(sudo usermod -aG dialout $USER) and log in again";
        case PortProblem::Held:
            return head + HolderAdvice(d);
        case PortProblem::NotSerial:
            return head + "not a serial device";
        case PortProblem::OpensNow:
            return head + "it opens now; it was busy for a moment or refused the line settings";
        case PortProblem::Other:
            return head + "cannot be opened: " + std::strerror(d.error);
    }
    // Reached only for a problem value outside the cases above.
    return head;
}

std::string DescribeFailedOpen(int port, int openError)
{
    // The empty diagnosis is never read, since out-of-range ports return before the switch.
    if (!NamesADevice(port)) return DescribePortProblem(port, PortDiagnosis{});
    // Whoever opened the port has already reported any malformed map line.
    const PortMapping mapping = ResolvePort(port, PortMapFiles(), false);
    // An unreadable map leaves the path empty, so there is no device to look at; the file and its
    // reason are reported instead.
    if (mapping.source == PortMapping::Source::Unreadable) {
        const std::string n = std::to_string(port);
        return "COM" + n + ": the port map " + mapping.origin + " cannot be read (" + mapping.why +
               "), so COM" + n + " leads nowhere; repair or remove that file, or set LINNOX_COM" +
               n;
    }
    // The device is opened again only when that leaves something to find
    // out: who holds it, or why when the opening kept no reason.
    if (openError == 0 || ClassifyOpenError(openError) == PortProblem::Held) {
        // DiagnosePort opens the device again to learn who holds it; openError 0 means the caller
        // kept no errno.
        return DescribePortProblem(port, DiagnosePort(mapping.path));
    }
    PortDiagnosis d;
    d.path = mapping.path;
    d.error = openError;
    // The errno is refined against the node: ENXIO on a regular file, for instance, becomes
    // NotSerial rather than Missing.
    d.problem = ProblemOfOpenError(mapping.path, openError);
    return DescribePortProblem(port, d);
}

std::string DescribePortSharing(int port)
{
    if (!NamesADevice(port)) return {};
    PortDiagnosis d;
    // Resolves silently by reading the maps again; an unreadable map gives an empty path, which
    // FindPortHolder cannot stat, so the result is empty.
    d.path = DevicePath(port, false);
    d.holderPid = FindPortHolder(d.path, &d.holderName);
    // Empty means nothing to warn about, including when the node cannot be found.
    if (d.holderPid == 0) return {};
    return "COM" + std::to_string(port) + " is " + d.path +
           ": also open in another program, which may take the device's answers: " + HolderText(d);
}

}  // namespace linnox::ports
