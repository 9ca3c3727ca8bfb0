#include "lbtsim_process.h"

namespace testsupport {

namespace {

constexpr int kStartMs = 10000;

}  // namespace

ChildSpec LbtsimProcess::Spec(const std::string &binary, const std::vector<std::string> &options,
                              const std::filesystem::path &report,
                              const std::filesystem::path &link)
{
    ChildSpec spec;
    spec.argv = {binary, "--report", report.string()};
    if (!link.empty()) {
        spec.argv.push_back("--symlink");
        spec.argv.push_back(link.string());
    }
    spec.argv.insert(spec.argv.end(), options.begin(), options.end());
    spec.out = Stream::Capture;
    return spec;
}

LbtsimProcess::LbtsimProcess(const std::string &binary, const std::vector<std::string> &options,
                             const std::filesystem::path &report, const std::filesystem::path &link)
    : child_(Spec(binary, options, report, link))
{
    if (child_.Started()) slavePath_ = child_.ReadLine(kStartMs);
    while (!slavePath_.empty() && slavePath_.back() == '\r') slavePath_.pop_back();
}

}  // namespace testsupport
