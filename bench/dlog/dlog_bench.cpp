// Log stream throughput of Dlog_InputData through the message filter, and the
// memory allocated per log message.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "linnox.h"
#include "log_frame_builder.h"

namespace {

// Bumped by the malloc, calloc and realloc overrides below from any thread; relaxed order is
// enough because only the totals before and after a run are read.
std::atomic<std::uint64_t> gAllocations{0};
// Bumped only by Count and reset at the start of each RunStream.
std::uint64_t gCalls = 0;

}  // namespace

// Every allocation of the process is counted; sanitizer builds keep their own
// allocator and report no count.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define DLOG_BENCH_COUNTS_ALLOCATIONS 1
// The overrides pass each call on to glibc's own entry points, so they count without calling back
// into themselves; free is not counted.
extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);
extern "C" void *malloc(std::size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(std::size_t n, std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, std::size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
#endif

namespace {

// Ignores its arguments: each call adds one to gCalls.
void Count(int, int, int, std::uint8_t *)
{
    ++gCalls;
}

// A device log: frames of several interfaces and payload sizes, with some
// padding between them, cut later into 510-byte inputs as the link gives them.
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0;
};

// 400 rounds of the 5 kinds give 2000 frames, and each frame's sequence number is its round.
// Rounds 0, 3, …, 399 (134 rounds) add two 0xFF bytes after each of their frames.
Stream MakeStream()
{
    struct Kind {
        std::uint8_t iface, prim;
        std::size_t payload;
    };
    const Kind kinds[] = {{47, 5, 40}, {48, 0x20, 8}, {144, 3, 120}, {152, 2, 300}, {0, 1, 0}};
    Stream s;
    for (int round = 0; round < 400; ++round) {
        for (const Kind &k : kinds) {
            const std::vector<std::uint8_t> payload(k.payload, 0x5A);
            const std::vector<std::uint8_t> frame = linnox::dlog::MakeFrame(
                linnox::dlog::kDeviceLayout, static_cast<std::uint16_t>(round), k.iface, k.prim,
                payload);
            s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
            if (round % 3 == 0) s.bytes.insert(s.bytes.end(), 2, 0xFF);
            ++s.frames;
        }
    }
    return s;
}

// Each step must return 1 or the filter is reported unusable. The recorder passes its data through
// Osmsg_Filter, and Count is registered for all messages as well as for each interface and
// primitive below.
bool OpenFilter(const char *pattern)
{
    if (Dlog_Open(0, pattern, 0) != 1 || Osmsg_Open(0, nullptr, 0) != 1 ||
        Dlog_RegisterCallback(0, Osmsg_Filter) != 1 || Osmsg_RegisterAllMsgs(0, Count) != 1) {
        return false;
    }
    // Interface and primitive names as pairs, each registered with Count on port 0.
    const char *prims[][2] = {{"OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID"},
                              {"GSM_TIMER_INTER", "TIMER_PRIM_IDS_CC_T301-0"},
                              {"MMI_INTER", "MMIREG_STS_STOP_CNF_ID"},
                              {"SIM_INTER", "UNDEFINED_SIM_PRIMITIVE"},
                              {"OS_TIMER_EXPIRE_INTER", "L1_HODELAY_VTID"}};
    for (const auto &p : prims) {
        if (Osmsg_RegisterInterface(0, p[0], Count) != 1 ||
            Osmsg_RegisterPrim(0, p[0], p[1], Count) != 1) {
            return false;
        }
    }
    return true;
}

void RunStream(benchmark::State &state, const char *pattern)
{
    if (!OpenFilter(pattern)) {
        state.SkipWithError("cannot open the recorder and filter on port 0");
        return;
    }
    // Static, so the stream is built once and shared by both benchmarks.
    static const Stream stream = MakeStream();
    constexpr std::size_t kInput = 510;
    std::size_t at = 0;
    std::uint64_t bytes = 0;
    gCalls = 0;
    const std::uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        // The last piece of a pass may be shorter than 510 bytes: with 100 bytes left, n is 100
        // and the next input starts again at the front.
        const std::size_t n = std::min(kInput, stream.bytes.size() - at);
        Dlog_InputData(0, static_cast<std::uint16_t>(n),
                       const_cast<std::uint8_t *>(stream.bytes.data() + at));
        // Wraps to the start once the whole stream has been fed, so any number of iterations can
        // run.
        at = at + n == stream.bytes.size() ? 0 : at + n;
        bytes += n;
    }
    // Counts every allocation made while the loop ran, in the recorder and filter as well as the
    // benchmark's own.
    const std::uint64_t allocations = gAllocations.load() - allocationsBefore;
    const double messages = static_cast<double>(gCalls) / 3.0;  // three callbacks per message
    Osmsg_Close(0);
    Dlog_Close(0);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
#ifdef DLOG_BENCH_COUNTS_ALLOCATIONS
    // Reported as 0 when no message was delivered, so the division never runs on zero.
    state.counters["allocs/message"] =
        messages > 0 ? static_cast<double>(allocations) / messages : 0;
#else
    (void)allocations;
#endif
}

// A null pattern opens the recorder with no log file.
void BM_InputDataNoFile(benchmark::State &state)
{
    RunStream(state, nullptr);
}

void BM_InputDataWithFile(benchmark::State &state)
{
    // mkdtemp fills in the XXXXXX inside dir's own buffer, so dir names the created directory
    // afterwards.
    std::string dir = (std::filesystem::temp_directory_path() / "dlog-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string pattern = dir + "/bench-%Y%m%d-%H%M%S.log";
    RunStream(state, pattern.c_str());
    // Runs after RunStream has closed the recorder, and removes whatever log files the run wrote.
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_InputDataNoFile);
BENCHMARK(BM_InputDataWithFile);

}  // namespace

BENCHMARK_MAIN();
