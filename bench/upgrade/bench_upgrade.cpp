// A whole programming run of the built-in image against the LBT simulator
// pacing the line at the host's baud rate (10 bit times per byte), direct and
// over DPL. Reports the run's wall time against the floor that the wire and
// the erase waits set, the CPU time of the engine's thread and, over DPL, the
// link's ACK waits that ran out (0 on this clean line, or frames went twice).
//
// Floor: every byte on the wire, both ways, at 10 bits per byte, plus the
// full erase wait after the info block's erase, plus for each sector the part
// of its erase wait that its own erase command and transfers do not cover.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "firmware.h"
#include "hw_table.h"
#include "linnox.h"
#include "prg_codec.h"
#include "simulator.h"
#include "upg.h"

namespace {

constexpr std::uint8_t kPort = 21;

// Bytes of one command exchange on the direct transport: code, request
// block, echo, reply block (erase, write).
constexpr double kCommandBytes = 1 + prg::kRequestWire + 1 + prg::kReplyWire;

// One WRITEBUFF of transferSize bytes: the exchange plus the encoded data.
double BlockBytes(std::uint32_t transferSize)
{
    return kCommandBytes + prg::DataWireSize(transferSize);
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Erase wait not covered by a sector's own erase command and transfers.
double UncoveredEraseWait(const UpgEngineState &s, double baud)
{
    const double waitS = s.hwEntry->eraseWaitMs / 1000.0;
    double total = waitS;  // the info block's erase is followed by the full wait
    for (std::uint32_t i = 0; i < s.sectorCount; ++i) {
        const SectorEntry &e = s.sectors[i];
        if (!e.used) continue;
        const double blocks = e.size / s.hwEntry->transferSize;
        const double covered =
            (kCommandBytes + blocks * BlockBytes(s.hwEntry->transferSize)) * 10.0 / baud;
        total += std::max(0.0, waitS - covered);
    }
    return total;
}

void BM_WholeUpgrade(benchmark::State &state)
{
    const int dpl = static_cast<int>(state.range(0));
    const auto baud = static_cast<std::uint32_t>(state.range(1));
    double floorS = 0, wallS = 0, cpuS = 0, wireBytes = 0, ackTimeouts = 0;
    for (auto _ : state) {
        lbtsim::Options o;
        o.startInProgrammer = true;
        o.pacing = true;
        lbtsim::Simulator sim(o);
        std::string error;
        if (!sim.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        setenv(("LINNOX_COM" + std::to_string(kPort)).c_str(), sim.SlavePath().c_str(), 1);
        Dpl_Stats before{};
        Dpl_GetStats(kPort, &before);
        if (Upg_StartProgramming(dpl, kPort, baud, Firmware_BuiltIn()) != UpgResult::Ok) {
            state.SkipWithError("the run did not start");
            return;
        }
        const lbtsim::Report atStart = sim.Report();
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        int step = 1;
        while (step == 1 && Upg_GetProgress(nullptr)) step = Upg_Step();
        const auto t1 = std::chrono::steady_clock::now();
        const double cpu1 = ThreadCpuSeconds();
        if (step != 1) {
            state.SkipWithError("the run failed");
            return;
        }
        const lbtsim::Report atEnd = sim.Finish();
        Dpl_Stats after{};
        Dpl_GetStats(kPort, &after);
        ackTimeouts = after.txAckTimeouts - before.txAckTimeouts;

        wallS = std::chrono::duration<double>(t1 - t0).count();
        cpuS = cpu1 - cpu0;
        wireBytes = static_cast<double>((atEnd.bytesIn - atStart.bytesIn) +
                                        (atEnd.bytesOut - atStart.bytesOut));
        floorS = wireBytes * 10.0 / baud + UncoveredEraseWait(Upg_State(), baud);
        state.SetIterationTime(wallS);
    }
    state.counters["wall_s"] = wallS;
    state.counters["floor_s"] = floorS;
    state.counters["ratio"] = floorS > 0 ? wallS / floorS : 0;
    state.counters["cpu_s"] = cpuS;
    state.counters["wire_bytes"] = wireBytes;
    if (dpl) state.counters["ack_timeouts"] = ackTimeouts;
}

BENCHMARK(BM_WholeUpgrade)
    ->ArgNames({"dpl", "baud"})
    ->ArgsProduct({{0, 1}, {19200, 115200, 921600}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
