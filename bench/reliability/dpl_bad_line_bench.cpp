// DPL on a bad line: the simulated LBT drops or corrupts bytes in both
// directions at a given rate while the host sends 427-byte WRITEBUFF
// commands (two frames each) on the Upgrade channel. Each command either
// arrives intact, shown by the device's checksum of what it stored, or the
// host reports failure.
//
// DPL frames carry no sequence number: when an ACK is lost the sender
// repeats a frame the receiver already took. The device knows a repeated
// Upgrade frame (equal to the one it took last) and does not run it twice,
// so the host's repeats do no harm. A reply frame the device repeats,
// though, lands in the host's reply stream a second time: the host reads a
// wrong reply and reports failure, and the host's commands and the device's
// replies can stay out of step. So after each failed command the device and
// the link start afresh (not timed), and every command is an independent
// trial.
//
// Counters:
//   ok / failed      WRITEBUFF results on the host
//   damaged_taken    commands the device took with data the host never sent
//   stray_commands   commands the device parsed that the host never sent
//   goodput          data bytes confirmed per second
//   tx_failed, rx_errors  the link's own counters (frames given up, damaged
//                    frames received)

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linnox.h"
#include "prg.h"
#include "prg_wire.h"
#include "simulator.h"

namespace {

constexpr std::uint8_t kPort = 12;
constexpr std::uint32_t kBlock = kPrgDplMaxWriteBuff;

enum Fault : int { kDrop = 0, kCorrupt = 1 };

struct Tally {
    std::int64_t damaged = 0;
    std::int64_t stray = 0;
    std::uint64_t txFailed = 0;
    std::uint64_t rxErrors = 0;
};

// One simulated device with its link open on kPort.
class Session {
   public:
    Session(const lbtsim::Options &options, Tally &tally, lbtsim::Simulator **device = nullptr)
        : tally_(tally), sim_(options)
    {
        if (device != nullptr) *device = &sim_;
        std::string error;
        if (!sim_.Start(&error)) return;
        setenv(("LINNOX_COM" + std::to_string(kPort)).c_str(), sim_.SlavePath().c_str(), 1);
        open_ = Dpl_Open(kPort, 115200) == 1;
        Dpl_GetStats(kPort, &before_);
    }
    ~Session()
    {
        Dpl_Stats after{};
        Dpl_GetStats(kPort, &after);
        tally_.txFailed += after.txFailed - before_.txFailed;
        tally_.rxErrors += after.rxErrors - before_.rxErrors;
        if (open_) Dpl_Close(kPort);
        const lbtsim::Report report = sim_.Finish();
        for (const lbtsim::CommandRecord &c : report.commands) {
            if (c.code != prg::kCmdWriteBuff) {
                ++tally_.stray;
            } else if (c.outcome == "ok" &&
                       (c.size != kBlock || !c.checksum || !sent.count(*c.checksum))) {
                ++tally_.damaged;
            }
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool open() const { return open_; }
    std::set<std::uint32_t> sent;  // checksums of the data sent

   private:
    Tally &tally_;
    lbtsim::Simulator sim_;
    bool open_ = false;
    Dpl_Stats before_{};
};

// Block n of a run: each command's data differs, so its checksum names it.
void FillBlock(std::vector<std::uint8_t> &data, std::uint32_t n)
{
    for (std::uint32_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(n * 7 + k * (n | 1));
}

void BM_DplBadLine(benchmark::State &state)
{
    const auto fault = static_cast<Fault>(state.range(0));
    const double rate = 1.0 / static_cast<double>(state.range(1));
    lbtsim::Options options;
    options.startInProgrammer = true;
    options.transport = lbtsim::Transport::Dpl;
    options.seed = static_cast<std::uint32_t>(state.range(1));
    for (const auto dir : {lbtsim::Direction::In, lbtsim::Direction::Out}) {
        (fault == kDrop ? options.dropRates : options.corruptRates).push_back({dir, rate});
    }
    Prg_SetPort(kPort);
    Prg_SetTransport(1);

    Tally tally;
    auto session = std::make_unique<Session>(options, tally);
    std::vector<std::uint8_t> data(kBlock);
    std::int64_t ok = 0;
    std::int64_t failed = 0;
    std::uint32_t n = 0;
    for (auto _ : state) {
        if (!session->open()) {
            state.SkipWithError("the simulated device cannot be reached");
            break;
        }
        FillBlock(data, ++n);
        session->sent.insert(Prg_Checksum(data.data(), kBlock));
        if (Prg_WriteBuff(kBlock, 0, data.data())) {
            ++ok;
            continue;
        }
        ++failed;
        state.PauseTiming();
        session.reset();
        options.seed += 7919;
        session = std::make_unique<Session>(options, tally);
        state.ResumeTiming();
    }
    session.reset();
    Prg_SetTransport(0);

    state.counters["ok"] = static_cast<double>(ok);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["damaged_taken"] = static_cast<double>(tally.damaged);
    state.counters["stray_commands"] = static_cast<double>(tally.stray);
    state.counters["goodput"] =
        benchmark::Counter(static_cast<double>(ok * kBlock), benchmark::Counter::kIsRate);
    state.counters["tx_failed"] = static_cast<double>(tally.txFailed);
    state.counters["rx_errors"] = static_cast<double>(tally.rxErrors);
}

// The whole path of a sector: WRITEBUFF, ERASESECT, WRITESECT on the bad
// line, judged as the programming run judges it (the WRITEBUFF reply and the
// WRITESECT checksum against Prg_Checksum of the data). Counters:
//   verified   both checks passed
//   lies       both checks passed, yet the flash differs from the data: the
//              frames' exclusive-or check and the byte-sum checksum both let
//              some pairs of damaged bytes through
//   refused    some command failed (the run would stop there)
void BM_DplBadLineSector(benchmark::State &state)
{
    const double rate = 1.0 / static_cast<double>(state.range(0));
    lbtsim::Options options;
    options.startInProgrammer = true;
    options.transport = lbtsim::Transport::Dpl;
    options.eraseMs = 1;
    options.seed = static_cast<std::uint32_t>(state.range(0)) + 1;
    for (const auto dir : {lbtsim::Direction::In, lbtsim::Direction::Out}) {
        options.corruptRates.push_back({dir, rate});
    }
    Prg_SetPort(kPort);
    Prg_SetTransport(1);
    constexpr std::uint32_t kSector = 0x2000;  // an 8 KiB sector of hardware 4000
    Tally tally;
    lbtsim::Simulator *device = nullptr;
    auto session = std::make_unique<Session>(options, tally, &device);
    std::vector<std::uint8_t> data(kBlock);
    std::int64_t verified = 0;
    std::int64_t lies = 0;
    std::int64_t refused = 0;
    std::uint32_t n = 0;
    for (auto _ : state) {
        if (!session->open()) {
            state.SkipWithError("the simulated device cannot be reached");
            break;
        }
        FillBlock(data, ++n);
        int echo = 0;
        std::uint32_t checksum = 0;
        const bool passed = Prg_WriteBuff(kBlock, 0, data.data()) &&
                            Prg_EraseSect(kSector, &echo) &&
                            Prg_WriteSect(kBlock, 0, kSector, &checksum) &&
                            checksum == Prg_Checksum(data.data(), kBlock);
        state.PauseTiming();
        if (passed) {
            const std::vector<std::uint8_t> flash = device->Flash();
            const bool same = std::equal(data.begin(), data.end(), flash.begin() + kSector);
            ++(same ? verified : lies);
        } else {
            ++refused;
            session.reset();
            options.seed += 7919;
            session = std::make_unique<Session>(options, tally, &device);
        }
        state.ResumeTiming();
    }
    session.reset();
    Prg_SetTransport(0);
    state.counters["verified"] = static_cast<double>(verified);
    state.counters["lies"] = static_cast<double>(lies);
    state.counters["refused"] = static_cast<double>(refused);
}

BENCHMARK(BM_DplBadLineSector)
    ->ArgName("corrupt_one_in")
    ->Arg(3000)
    ->Arg(1000)
    ->Arg(300)
    ->Arg(100)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: fault kind, 1 / rate.
void Rates(benchmark::internal::Benchmark *b)
{
    for (const int fault : {kDrop, kCorrupt}) {
        for (const int inverse : {10000, 3000, 1000, 300, 100}) b->Args({fault, inverse});
    }
}

BENCHMARK(BM_DplBadLine)
    ->Apply(Rates)
    ->ArgNames({"corrupt", "one_in"})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
