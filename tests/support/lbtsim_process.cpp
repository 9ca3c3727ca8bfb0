/*
 * Starts lbtsim with its standard output captured and takes its first output line, the slave's
 * path, as the sign that it is ready.
 */
#include "lbtsim_process.h"

namespace testsupport {

namespace {

// The time allowed for that first line.
constexpr int kStartMs = 10000;

}  // namespace

ChildCommand LbtsimProcess::CommandFor(const std::string &binary,
                                       const std::vector<std::string> &options,
                                       const std::filesystem::path &report,
                                       const std::filesystem::path &link)
{
    ChildCommand command;
    // The report and link options come before the caller's own options.
    command.argv = {binary, "--report", report.string()};
    if (!link.empty()) {
        command.argv.push_back("--symlink");
        command.argv.push_back(link.string());
    }
    command.argv.insert(command.argv.end(), options.begin(), options.end());
    command.out = Stream::Capture;
    return command;
}

LbtsimProcess::LbtsimProcess(const std::string &binary, const std::vector<std::string> &options,
                             const std::filesystem::path &report, const std::filesystem::path &link)
    : child_(CommandFor(binary, options, report, link))
{
    // If the child did not start or wrote nothing in time, slavePath_ stays empty and Started() is
    // false; trailing '\r' characters are stripped.
    if (child_.Started()) slavePath_ = child_.ReadLine(kStartMs);
    while (!slavePath_.empty() && slavePath_.back() == '\r') slavePath_.pop_back();
}

}  // namespace testsupport
