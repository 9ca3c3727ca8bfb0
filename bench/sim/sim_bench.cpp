// How fast the simulated device takes programmer traffic: in memory, and as
// a peer on a pseudo-terminal (what an upgrade test pays per 8 KiB block).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "sim_device.h"
#include "sim_test_host.h"
#include "simulator.h"

namespace {

std::vector<std::uint8_t> Block()
{
    std::vector<std::uint8_t> data(8192);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 31);
    return data;
}

void BM_DeviceWriteBuff8K(benchmark::State &state)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.transport = lbtsim::Transport::Direct;
    lbtsim::TimePoint now = lbtsim::SimClock::now();
    lbtsim::Device device(o);
    std::vector<std::uint8_t> cmd = simtest::WriteBuff(0, Block());
    for (auto _ : state) {
        device.Receive(cmd, 115200, now);
        benchmark::DoNotOptimize(device.TakeOutput());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cmd.size()));
}
BENCHMARK(BM_DeviceWriteBuff8K);

using Clock = std::chrono::steady_clock;

// A round trip that takes this long means the simulator has stopped
// answering; the benchmark gives up instead of hanging.
constexpr auto kRoundTripLimit = std::chrono::seconds(5);

int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool Retry(ssize_t n)
{
    return n >= 0 || errno == EAGAIN || errno == EINTR;
}

// Writes all of bytes to the non-blocking fd; false on an error or at the
// deadline.
bool WriteAll(int fd, const std::vector<std::uint8_t> &bytes, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (!Retry(n)) return false;
        if (n > 0) done += static_cast<std::size_t>(n);
        if (done == bytes.size()) break;
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, MsLeft(deadline));
    }
    return true;
}

// Reads until count bytes have come; false on an error or at the deadline.
bool ReadCount(int fd, std::size_t count, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < count) {
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, MsLeft(deadline));
        std::uint8_t buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (!Retry(n)) return false;
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    return true;
}

void BM_PtyWriteBuff8KRoundTrip(benchmark::State &state)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    lbtsim::Simulator sim(o);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError(
            ("cannot open " + sim.SlavePath() + ": " + std::strerror(errno)).c_str());
        sim.Finish();
        return;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        state.SkipWithError("tcgetattr failed on the simulator's terminal");
        ::close(fd);
        sim.Finish();
        return;
    }
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    std::vector<std::uint8_t> cmd = simtest::WriteBuff(0, Block());
    // Echo and reply block of WRITEBUFF.
    constexpr std::size_t kAnswerBytes = 1 + prg::kReplyWire;
    for (auto _ : state) {
        const auto deadline = Clock::now() + kRoundTripLimit;
        if (!WriteAll(fd, cmd, deadline)) {
            state.SkipWithError("writing WRITEBUFF to the simulator failed or timed out");
            break;
        }
        if (!ReadCount(fd, kAnswerBytes, deadline)) {
            state.SkipWithError("the simulator's answer to WRITEBUFF failed or timed out");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cmd.size()));
    ::close(fd);
    sim.Finish();
}
BENCHMARK(BM_PtyWriteBuff8KRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
