// The wire trace's cost per transfer: off (the check every read and write
// makes) and on (formatting 8 KiB as hex and appending it to a file).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "serial/wire_trace.h"

namespace {

using linnox::serial::gTraceFd;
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
    gTraceFd.store(-1);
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
    gTraceFd.store(fd);
    for (auto _ : state) {
        TraceWire(3, TraceDirection::kWrite, block.data(), block.size());
        if (::lseek(fd, 0, SEEK_END) > (64 << 20)) (void)::ftruncate(fd, 0);
    }
    gTraceFd.store(-1);
    ::close(fd);
    ::unlink(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_TraceOn8KiB);

}  // namespace

BENCHMARK_MAIN();
