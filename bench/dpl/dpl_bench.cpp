// DPL link throughput against the scripted peer over a pseudo-terminal, and
// the CPU an idle link uses.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "linnox.h"
#include "support/dpl_peer.h"
#include "support/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return b;
}

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Linnox sends on the Upgrade channel; the peer acknowledges every frame.
void BM_LinnoxToPeer(benchmark::State &state)
{
    const std::uint8_t port = 1;
    testsupport::PtyPair pty;
    pty.mapTo(port);
    testsupport::DplPeer peer(pty.master());
    if (Dpl_Open(port, 115200) != 1) {
        state.SkipWithError("Dpl_Open failed");
        return;
    }
    const Bytes msg = Pattern(static_cast<std::size_t>(state.range(0)));
    Dpl_Stats before{}, after{};
    Dpl_GetStats(port, &before);
    std::int64_t failed = 0;
    for (auto _ : state) {
        if (!Dpl_UpgradeSendMsg(port, static_cast<std::uint16_t>(msg.size()), msg.data())) ++failed;
        if (state.iterations() % 64 == 0) peer.ClearReceived();
    }
    Dpl_GetStats(port, &after);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["ackTimeouts"] = after.txAckTimeouts - before.txAckTimeouts;
    Com_SetReadTimeout(port, 50);
    Dpl_Close(port);
}
BENCHMARK(BM_LinnoxToPeer)->Arg(1)->Arg(255)->Arg(256)->Arg(510)->MinTime(2.0)->UseRealTime();

// The peer sends on the Upgrade channel, waiting for each frame's ACK; the
// benchmark thread polls each message out.
void BM_PeerToLinnox(benchmark::State &state)
{
    const std::uint8_t port = 2;
    testsupport::PtyPair pty;
    pty.mapTo(port);
    testsupport::DplPeer peer(pty.master());
    Dpl_UpgradeSetAckResponse(port, 1);
    if (Dpl_Open(port, 115200) != 1) {
        state.SkipWithError("Dpl_Open failed");
        return;
    }
    const Bytes msg = Pattern(static_cast<std::size_t>(state.range(0)));
    Bytes buf(510);
    std::int64_t lost = 0;
    for (auto _ : state) {
        peer.SendMessage(0x05, msg);
        std::uint16_t len = 0;
        if (!Dpl_UpgradePollMsg(port, &len, buf.data()) || len != msg.size()) ++lost;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["lost"] = static_cast<double>(lost);
    Dpl_UpgradeSetAckResponse(port, 0);
    Com_SetReadTimeout(port, 50);
    Dpl_Close(port);
}
BENCHMARK(BM_PeerToLinnox)->Arg(1)->Arg(255)->Arg(510)->MinTime(2.0)->UseRealTime();

// Dpl_Close of a link whose receive thread waits in a one-byte read under
// the read time-out in force (ms per byte and constant: range(0)), as after
// a connection check (1000) or during an upgrade (2000).
void BM_Close(benchmark::State &state)
{
    const std::uint8_t port = 4;
    testsupport::PtyPair pty;
    pty.mapTo(port);
    for (auto _ : state) {
        state.PauseTiming();
        if (Dpl_Open(port, 115200) != 1) return state.SkipWithError("Dpl_Open failed");
        Com_SetReadTimeout(port, static_cast<std::uint32_t>(state.range(0)));
        std::this_thread::sleep_for(50ms);
        state.ResumeTiming();
        if (Dpl_Close(port) != 1) return state.SkipWithError("Dpl_Close failed");
    }
}
BENCHMARK(BM_Close)->Arg(1000)->Arg(2000)->Iterations(4)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// The time from Dpl_Open of a link that has idled closed to the ACK of the
// first frame the peer sends.
void BM_FirstReplyAfterOpen(benchmark::State &state)
{
    const std::uint8_t port = 5;
    testsupport::PtyPair pty;
    pty.mapTo(port);
    testsupport::DplPeer peer(pty.master());
    Dpl_UpgradeSetAckResponse(port, 1);
    const Bytes frame = testsupport::DplPeer::Encode(0x05, Pattern(4)).at(0);
    Bytes buf(510);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(150ms);
        const std::size_t acks = peer.acks();
        state.ResumeTiming();
        if (Dpl_Open(port, 115200) != 1) return state.SkipWithError("Dpl_Open failed");
        peer.Write(frame);
        if (!peer.WaitAcks(acks + 1, 2000ms)) return state.SkipWithError("no ACK");
        state.PauseTiming();
        std::uint16_t len = 0;
        Dpl_UpgradePollMsg(port, &len, buf.data());
        Com_SetReadTimeout(port, 50);
        Dpl_Close(port);
        state.ResumeTiming();
    }
    Dpl_UpgradeSetAckResponse(port, 0);
}
BENCHMARK(BM_FirstReplyAfterOpen)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU used by the process while a link stands open and idle for 5 s: port 0
// (every read fails at once) and a silent pseudo-terminal.
void BM_IdleLinkCpu(benchmark::State &state)
{
    const auto port = static_cast<std::uint8_t>(state.range(0));
    testsupport::PtyPair pty;
    if (port != 0) pty.mapTo(port);
    if (Dpl_Open(port, 115200) != 1) {
        state.SkipWithError("Dpl_Open failed");
        return;
    }
    std::this_thread::sleep_for(200ms);
    double cpu = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        std::this_thread::sleep_for(5s);
        cpu = ProcessCpuSeconds() - start;
    }
    state.counters["cpu_ms_per_5s"] = cpu * 1000.0;
    Com_SetReadTimeout(port, 50);
    Dpl_Close(port);
}
BENCHMARK(BM_IdleLinkCpu)
    ->Arg(0)
    ->Arg(3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
