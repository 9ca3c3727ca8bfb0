// One 8192-byte WRITEBUFF against the simulated LBT through the real serial
// layer and DPL link, unpaced: the host-side cost of each transport next to
// the wire time of its 9385 bytes (81 ms at 115200 baud, 10 ms at 921600).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "linnox.h"
#include "prg.h"
#include "simulator.h"

namespace {

constexpr std::uint8_t kPort = 9;

void RunTransfers(benchmark::State &state, bool dpl)
{
    lbtsim::Options options;
    options.startInProgrammer = true;
    options.transport = dpl ? lbtsim::Transport::Dpl : lbtsim::Transport::Direct;
    lbtsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    setenv(("LINNOX_COM" + std::to_string(kPort)).c_str(), sim.SlavePath().c_str(), 1);
    const int open = dpl ? Dpl_Open(kPort, 921600) : Com_Open(kPort, 921600);
    Prg_SetPort(kPort);
    Prg_SetTransport(dpl ? 1 : 0);
    if (!open || !Prg_Ping()) {
        state.SkipWithError("the simulator does not answer");
    } else {
        std::vector<std::uint8_t> data(8192);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 29);
        for (auto _ : state) {
            if (!Prg_WriteBuff(8192, 0, data.data())) {
                state.SkipWithError("WRITEBUFF failed");
                break;
            }
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * 8192);
    }
    if (open) dpl ? Dpl_Close(kPort) : Com_Close(kPort);
    Prg_SetTransport(0);
    sim.Finish();
}

void BM_WriteBuffDirect(benchmark::State &state)
{
    RunTransfers(state, false);
}
void BM_WriteBuffDpl(benchmark::State &state)
{
    RunTransfers(state, true);
}

BENCHMARK(BM_WriteBuffDirect)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_WriteBuffDpl)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
