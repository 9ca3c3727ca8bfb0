// The whole run as a user sees it: `dunmere -a` from the start of its
// process to its exit, against lbtsim pacing the line like a UART and met in
// its normal firmware, so both connection checks, the baud search, the IMEI
// and the switch to the programmer are included. Direct and DPL, each at
// 115200 and 921600 baud; set UPGRADE_RATES (comma-separated) for others, as
// bench/upgrade/sweep.sh does.
//
// Beside the wall time, its floor: every byte on the wire both ways at 10 bit
// times (the simulator adds up each byte at the rate it went at), plus the
// waits the protocol fixes: the DTR and AT pauses of the checks, the read
// time-out that tells that the programmer is not running yet, the full erase
// wait after the info block's erase, and the part of each sector's erase wait
// that its own transfers do not cover.
//
// BM_WineRun: the same run through dunmere.exe of the Windows build under
// wine, its COM port a link to lbtsim's line (skipped without a Windows
// build; tools/build-windows.sh makes one), with wine's server already up.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hw_table.h"
#include "prg_codec.h"
#include "whole_run.h"
#include "windows_program.h"

namespace {

// The device answers AT commands at the first rate the baud search tries,
// and its erase takes this long.
constexpr std::uint32_t kAtBaud = 19200;
constexpr double kSimEraseS = 0.2;
constexpr std::int32_t kHardwareId = 4000;
// dunmere.exe's port under wine: one no test of the Windows build uses.
constexpr int kWinePort = 14;

// Pauses of the run, in seconds (engine/upg_connection.cpp): the first
// check's DTR settle (0.1), the probe at the first rate (DTR low 0.2, then 0.2
// before and after "AT"), the IMEI's DTR pulse (0.1 + 0.1), the switch's DTR
// pulse, its wait after "AT**" and the programmer's start-up (0.1 + 0.1 + 0.3
// + 0.2), and the second check's DTR settle (0.1).
constexpr double kPausesS = 0.1 + 0.6 + 0.2 + 0.7 + 0.1;
// The first PING goes to the normal firmware, which does not answer it: on
// the direct transport the read time-out of a freshly opened port (200 ms per
// byte + 1000 ms); over DPL its frame is not acknowledged, three ACK waits.
constexpr double kFirstPingDirectS = 1.2;
constexpr double kFirstPingDplS = 0.3;

// Bytes of one command exchange on the direct transport: code, request
// block, echo, reply block.
constexpr double kCommandBytes = 1 + prg::kRequestWire + 1 + prg::kReplyWire;

double EraseWaits(const reliability::SimReport &r, double baud)
{
    const LbtHwEntry *hw = Hw_FindEntry(kHardwareId);
    const double wait = std::max(hw->eraseWaitMs / 1000.0, kSimEraseS);
    double total = 0;
    for (std::uint32_t address : r.sectorsWritten) {
        if (address == hw->infoBlockAddr) {
            total += wait;  // erased first, followed by the whole wait
            continue;
        }
        const double blocks = hw->sectorSize(address) / hw->transferSize;
        const double cover =
            (kCommandBytes + blocks * (kCommandBytes + prg::DataWireSize(hw->transferSize))) *
            10.0 / baud;
        total += std::max(0.0, wait - cover);
    }
    return total;
}

void RunAndMeasure(benchmark::State &state, bool underWine)
{
    const bool dpl = state.range(0) != 0;
    const auto baud = static_cast<std::uint32_t>(state.range(1));
    if (underWine && !reliability::WindowsProgramProblem().empty()) {
        state.SkipWithError(reliability::WindowsProgramProblem().c_str());
        return;
    }
    if (underWine) {
        // Wine's own server start (seconds when it is cold) is no part of a
        // run on Windows: one untimed start of the program (which without
        // -a ends at once) has it running.
        testsupport::ChildCommand warm = reliability::WindowsDunmere({});
        warm.in = warm.out = warm.err = testsupport::Stream::Null;
        testsupport::Run(warm, 120);
    }
    reliability::WholeRunResult r;
    for (auto _ : state) {
        reliability::WholeRun setup;
        setup.dpl = dpl;
        setup.baud = baud;
        setup.simOptions = {"--at-baud", std::to_string(kAtBaud)};
        if (underWine) setup.program = reliability::WindowsDunmereOnPort(kWinePort);
        r = reliability::RunWholeUpgrade(setup);
        state.SetIterationTime(r.run.seconds);
    }
    const double floorS = static_cast<double>(r.report.wireTimeUs) * 1e-6 + kPausesS +
                          (dpl ? kFirstPingDplS : kFirstPingDirectS) + EraseWaits(r.report, baud);
    const bool ok = r.run.status == 0 && r.flashMismatch.empty() && r.report.boots == 1;
    state.counters["ok"] = ok ? 1 : 0;
    state.counters["wall_s"] = r.run.seconds;
    state.counters["floor_s"] = floorS;
    state.counters["ratio"] = r.run.seconds / floorS;
    state.counters["wire_s"] = static_cast<double>(r.report.wireTimeUs) * 1e-6;
    state.counters["boot_to_exit_s"] = r.bootToExitSeconds;
    state.counters["repeats"] = static_cast<double>(r.report.repeatsReceived);
    state.counters["status"] = r.run.status;
    if (!ok) {
        std::ostringstream why;
        why << "exit " << r.run.status << ", boots " << r.report.boots << ", "
            << (r.flashMismatch.empty() ? "flash equal to the image" : r.flashMismatch);
        state.SetLabel(why.str());
    }
}

void BM_UserRun(benchmark::State &state)
{
    RunAndMeasure(state, false);
}

void BM_WineRun(benchmark::State &state)
{
    RunAndMeasure(state, true);
}

std::vector<std::int64_t> Rates()
{
    std::vector<std::int64_t> rates;
    const char *text = std::getenv("UPGRADE_RATES");
    std::istringstream in(text ? text : "115200,921600");
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) rates.push_back(std::stoll(item));
    }
    return rates;
}

}  // namespace

int main(int argc, char **argv)
{
    for (auto *b : {benchmark::RegisterBenchmark("BM_UserRun", BM_UserRun),
                    benchmark::RegisterBenchmark("BM_WineRun", BM_WineRun)}) {
        b->ArgNames({"dpl", "baud"})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        for (std::int64_t dpl : {0, 1}) {
            for (std::int64_t rate : Rates()) b->Args({dpl, rate});
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
