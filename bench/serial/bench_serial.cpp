// Throughput of Com_Write and Com_Read over a pseudo-terminal pair, Com_Write
// on a line whose far end reads at the line rate, and the CPU time of a
// thread blocked in Com_Read on a silent line.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "linnox.h"
#include "serial/paced_reader.h"
#include "serial/port_io.h"
#include "support/pty_pair.h"

namespace {

constexpr uint8_t kPort = 1;

class OpenPort {
   public:
    explicit OpenPort(uint32_t baud = 115200)
    {
        pty_.mapTo(kPort);
        ok_ = pty_.ok() && Com_Open(kPort, baud) == 1;
    }
    ~OpenPort() { Com_Close(kPort); }
    bool ok() const { return ok_; }
    const testsupport::PtyPair &pty() const { return pty_; }

   private:
    testsupport::PtyPair pty_;
    bool ok_ = false;
};

// Com_Write of size bytes; the far side drains them.
void BM_Write(benchmark::State &state)
{
    OpenPort port;
    if (!port.ok()) return state.SkipWithError("no pty");
    const auto size = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> data(size, 0x5A);
    for (auto _ : state) {
        if (Com_Write(kPort, size, data.data()) != 1) return state.SkipWithError("write failed");
        if (port.pty().read(size, 1000).size() != size) return state.SkipWithError("lost bytes");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// Com_Write of size bytes at a baud rate, the far side reading like a UART:
// each write ends when its bytes have left the line. Reports the time beside
// the line's floor (size x 10 bits / baud).
void BM_WritePacedLine(benchmark::State &state)
{
    const auto baud = static_cast<uint32_t>(state.range(0));
    const auto size = static_cast<uint16_t>(state.range(1));
    OpenPort port(baud);
    if (!port.ok()) return state.SkipWithError("no pty");
    serialtest::PacedReader far(port.pty().master(), baud, 10);
    std::vector<uint8_t> data(size, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (Com_Write(kPort, size, data.data()) != 1) return state.SkipWithError("write failed");
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double floorMs = size * 10.0 * 1000.0 / baud;
    state.counters["floor_ms"] = floorMs;
    state.counters["x_floor"] = ms / static_cast<double>(state.iterations()) / floorMs;
}

// Com_Read of size bytes that the far side has just sent.
void BM_Read(benchmark::State &state)
{
    OpenPort port;
    if (!port.ok()) return state.SkipWithError("no pty");
    const auto size = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> data(size, 0xA5);
    std::vector<uint8_t> buffer(size);
    for (auto _ : state) {
        port.pty().writeAll(data);
        if (Com_Read(kPort, size, buffer.data()) != 1) return state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// The link engine's pattern: 4 KiB arrive, then are read one byte per call.
void BM_ReadByteByByte(benchmark::State &state)
{
    OpenPort port;
    if (!port.ok()) return state.SkipWithError("no pty");
    std::vector<uint8_t> data(4096, 0x3C);
    for (auto _ : state) {
        port.pty().writeAll(data);
        uint8_t byte;
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (Com_Read(kPort, 1, &byte) != 1) return state.SkipWithError("read failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

// One read of 1 byte on a silent line with a 5 s limit; reports the CPU time
// that the blocked thread used.
void BM_BlockedReadCpu(benchmark::State &state)
{
    OpenPort port;
    if (!port.ok()) return state.SkipWithError("no pty");
    linnox::serial::ApplyTimeouts(kPort, {0, 0, 5000, 1000, 1000});
    double cpuMs = 0;
    for (auto _ : state) {
        std::thread reader([&] {
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            uint8_t byte;
            Com_Read(kPort, 1, &byte);
            getrusage(RUSAGE_THREAD, &after);
            auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
            cpuMs =
                ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
        });
        reader.join();
    }
    state.counters["thread_cpu_ms"] = cpuMs;
}

// Bytes per second over wall time: the far side's work is part of a transfer.
BENCHMARK(BM_Write)->Arg(1)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_Read)->Arg(1)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_ReadByteByByte)->UseRealTime();
BENCHMARK(BM_WritePacedLine)
    ->Args({9600, 200})
    ->Args({115200, 259})
    ->Args({115200, 8200})
    ->Args({921600, 259})
    ->Args({921600, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockedReadCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
