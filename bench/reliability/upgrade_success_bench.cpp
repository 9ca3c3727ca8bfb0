// How often a whole upgrade succeeds on a line or a machine that works
// against it: `dunmere -a` against lbtsim (at real-time priority when the
// system grants it, so that it answers on time like hardware), each run
// judged by a dump of the whole flash. Rows: a clean line, a loaded host
// (stress-ng, tools/install-deps.sh installs it),
// one flipped bit per 10^5, 10^4 and 10^3 bytes both ways, a late DPL ACK
// every 25 frames, a repeated answer every 20; each on both transports.
//
// Run by hand (minutes per row):
//   build/bench/reliability/bench_upgrade_success [RUNS] [ROW-SUBSTRING] [direct|dpl]
// A false success (exit 0 with a wrong flash) is counted on its own and must
// stay 0.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "whole_run.h"

namespace {

struct Row {
    const char *name;
    std::vector<std::string> sim;
    bool loaded = false;
    bool dplOnly = false;
};

const std::vector<Row> kRows = {
    {"clean line", {}},
    {"loaded host", {}, true},
    {"1 flipped bit per 1e5 bytes", {"--corrupt-rate", "in:1e-5", "--corrupt-rate", "out:1e-5"}},
    {"1 flipped bit per 1e4 bytes", {"--corrupt-rate", "in:1e-4", "--corrupt-rate", "out:1e-4"}},
    {"1 flipped bit per 1e3 bytes", {"--corrupt-rate", "in:1e-3", "--corrupt-rate", "out:1e-3"}},
    {"late ACK every 25 frames", {"--late-ack-every", "25:300"}, false, true},
    {"repeated answer every 20", {"--repeat-reply-every", "20:250"}},
};

// A busy PC as a workbench has one: stress-ng with CPU spinners, sync()
// callers and a process that keeps 2 GB of memory churning, for as long as
// the object lives.
class Load {
   public:
    explicit Load(const std::filesystem::path &dir) : stress_(Command(dir)) {}
    // False once stress-ng has ended (not installed, or refused its options).
    bool Running() { return stress_.Wait(0) == testsupport::ChildProcess::kRunning; }

   private:
    static testsupport::ChildCommand Command(const std::filesystem::path &dir)
    {
        testsupport::ChildCommand c;
        c.argv = {"stress-ng", "--cpu",      "4",  "--io",        "2",         "--vm",
                  "1",         "--vm-bytes", "2G", "--temp-path", dir.string()};
        c.in = c.out = c.err = testsupport::Stream::Null;
        return c;
    }
    testsupport::ChildProcess stress_;
};

// A launcher that starts lbtsim in the real-time class, when chrt can.
std::string RealTimeSim(const std::filesystem::path &dir)
{
    if (std::system("chrt -r 20 true >/dev/null 2>&1") != 0) return {};
    const auto path = dir / "lbtsim-rt";
    std::ofstream(path) << "#!/bin/sh\nexec chrt -r 20 " << LBTSIM_BINARY << " \"$@\"\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
}

struct Tally {
    int runs = 0, ok = 0, falseSuccess = 0;
    double seconds = 0;
    std::map<int, int> failures;  // exit status -> count
};

}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string link = argc > 3 ? argv[3] : "";  // "direct" or "dpl": that one only
    testsupport::ScratchDir dir("dunmere-bench-rel");
    const std::string sim = RealTimeSim(dir.Path());
    std::printf("device at %s priority; %d runs per row\n", sim.empty() ? "normal" : "real-time",
                runs);
    std::printf("%-30s %-6s %8s %6s %8s  %s\n", "row", "link", "success", "false", "mean s",
                "failures (exit status x count)");
    for (const Row &row : kRows) {
        if (!only.empty() && std::string(row.name).find(only) == std::string::npos) continue;
        for (const bool dpl : {false, true}) {
            if ((row.dplOnly && !dpl) || (!link.empty() && link != (dpl ? "dpl" : "direct")))
                continue;
            Tally t;
            std::unique_ptr<Load> load;
            if (row.loaded) {
                load = std::make_unique<Load>(dir.Path());
                std::this_thread::sleep_for(std::chrono::seconds(2));
                if (!load->Running()) {
                    std::printf("%-30s %-6s stress-ng did not run (tools/install-deps.sh)\n",
                                row.name, dpl ? "dpl" : "direct");
                    continue;
                }
            }
            for (int k = 0; k < runs; ++k) {
                reliability::WholeRun setup;
                setup.dpl = dpl;
                setup.simOptions = row.sim;
                setup.simOptions.push_back("--seed");
                setup.simOptions.push_back(std::to_string(k + 1));
                setup.simBinary = sim;
                setup.killAfterSeconds = 600;
                const auto r = reliability::RunWholeUpgrade(setup);
                ++t.runs;
                t.seconds += r.run.seconds;
                const bool exit0 = !r.run.timedOut && r.run.status == 0;
                const bool flashRight = r.flashMismatch.empty() && r.report.infoBlockValid;
                if (exit0 && flashRight) {
                    ++t.ok;
                } else if (exit0) {
                    ++t.falseSuccess;
                } else {
                    ++t.failures[r.run.timedOut ? -1 : r.run.status];
                }
                if (!(exit0 && flashRight)) {
                    // What went wrong, for a look afterwards.
                    std::fprintf(stderr, "--- %s, %s, run %d: exit %d %s\n%s\n", row.name,
                                 dpl ? "dpl" : "direct", k + 1, r.run.status,
                                 r.flashMismatch.c_str(), r.log.c_str());
                }
            }
            std::string failures;
            for (auto [status, count] : t.failures)
                failures += std::to_string(status) + "x" + std::to_string(count) + " ";
            std::printf("%-30s %-6s %5d/%-2d %6d %8.1f  %s\n", row.name, dpl ? "dpl" : "direct",
                        t.ok, t.runs, t.falseSuccess, t.seconds / std::max(1, t.runs),
                        failures.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
