// The wire trace's cost per transfer: off (the check every read and write
// makes) and on (formatting 8 KiB as hex and appending it to a file).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "serial/wire_trace.h"
#include "serial/wire_trace_sink.h"

namespace {

using linnox::serial::gTraceOn;
using linnox::serial::TraceDirection;
using linnox::serial::TraceWire;

std::array<std::uint8_t, 8192> Block()
{
    std::array<std::uint8_t, 8192> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    return block;
}

void BM_TraceOff(benchmark::State &state)
{
    const auto block = Block();
    gTraceOn.store(false);
    for (auto _ : state) {
        TraceWire(3, TraceDirection::kWrite, block.data(), block.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TraceOff);

void BM_TraceOn8KiB(benchmark::State &state)
{
    const auto block = Block();
    char path[] = "/tmp/bench-wire-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    // The trace appends through a descriptor of its own; fd measures and
    // empties the file.
    if (linnox::serial::OpenTraceSink(path) != 0) {
        state.SkipWithError("the trace file cannot be opened");
        return;
    }
    gTraceOn.store(true);
    for (auto _ : state) {
        TraceWire(3, TraceDirection::kWrite, block.data(), block.size());
        if (::lseek(fd, 0, SEEK_END) > (64 << 20)) (void)::ftruncate(fd, 0);
    }
    gTraceOn.store(false);
    ::close(fd);
    ::unlink(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_TraceOn8KiB);

}  // namespace

BENCHMARK_MAIN();
