// Finding out why a device does not open on Linux: the errno of open(2), a
// second opening, and the holder among the processes in /proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ports/port_diagnosis.h"
#include "ports/port_hold.h"
#include "ports/unique_fd.h"

namespace linnox::ports {

namespace {

struct ErrnoProblem {
    int error;
    PortProblem problem;
};

constexpr ErrnoProblem kOpenErrors[] = {
    {ENOENT, PortProblem::Missing},      {ENOTDIR, PortProblem::Missing},
    {ENXIO, PortProblem::Missing},       {ENODEV, PortProblem::Missing},
    {EACCES, PortProblem::NoPermission}, {EPERM, PortProblem::NoPermission},
    {EROFS, PortProblem::NoPermission},  {EBUSY, PortProblem::Held},
    {ENOTTY, PortProblem::NotSerial},
};

UniqueFd OpenToLook(const std::string &path)
{
    return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

PortProblem ClassifyOpenError(int error)
{
    for (const ErrnoProblem &entry : kOpenErrors) {
        if (entry.error == error) return entry.problem;
    }
    return PortProblem::Other;
}

// ENXIO says "missing" only of a device node without hardware; a node that
// was not there stays missing.
PortProblem ProblemOfOpenError(const std::string &path, int error)
{
    const PortProblem problem = ClassifyOpenError(error);
    if (error == ENOENT || error == ENOTDIR) return problem;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) && !S_ISDIR(st.st_mode) &&
        (problem == PortProblem::Missing || problem == PortProblem::Other)) {
        return PortProblem::NotSerial;
    }
    return problem;
}

PortDiagnosis DiagnosePort(const std::string &path)
{
    PortDiagnosis d;
    d.path = path;
    if (const UniqueFd fd = OpenToLook(path); !fd.valid()) {
        d.error = errno;
        d.problem = ProblemOfOpenError(path, d.error);
    } else {
        d.problem = HeldByOther(fd.get())     ? PortProblem::Held
                    : ::isatty(fd.get()) != 0 ? PortProblem::OpensNow
                                              : PortProblem::NotSerial;
    }
    if (d.problem == PortProblem::Held || d.problem == PortProblem::OpensNow) {
        d.holderPid = FindPortHolder(path, &d.holderName);
        if (d.holderPid != 0) d.problem = PortProblem::Held;
    }
    return d;
}

}  // namespace linnox::ports
