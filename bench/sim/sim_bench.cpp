// How fast the simulated device takes programmer traffic: in memory, and as
// a peer on a pseudo-terminal (what an upgrade test pays per 8 KiB block).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
        device.receive(cmd, 115200, now);
        benchmark::DoNotOptimize(device.takeOutput());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cmd.size()));
}
BENCHMARK(BM_DeviceWriteBuff8K);

void BM_PtyWriteBuff8KRoundTrip(benchmark::State &state)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    lbtsim::Simulator sim(o);
    std::string error;
    if (!sim.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int fd = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    std::vector<std::uint8_t> cmd = simtest::WriteBuff(0, Block());
    for (auto _ : state) {
        std::size_t done = 0;
        while (done < cmd.size()) {
            ssize_t n = ::write(fd, cmd.data() + done, cmd.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            pollfd p{fd, POLLOUT, 0};
            if (done < cmd.size()) ::poll(&p, 1, 100);
        }
        std::size_t got = 0;
        while (got < 9) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            std::uint8_t buf[16];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got += static_cast<std::size_t>(n);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cmd.size()));
    ::close(fd);
    sim.finish();
}
BENCHMARK(BM_PtyWriteBuff8KRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
