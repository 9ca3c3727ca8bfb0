// A device that hangs up in the middle of a command, on both transports:
// the command fails within its time-outs, the process spends almost no CPU
// while the dead line stays open (no busy loop in the link's threads), the
// port closes, and the same port then carries a whole exchange with the
// next device.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linnox.h"
#include "prg.h"
#include "simulator.h"
#include "support/sim_on_port.h"

namespace {

constexpr std::uint8_t kPort = 14;
constexpr std::uint32_t kBlock = 400;

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Case {
    const char *name;
    bool dpl;
    std::uint64_t hangupAfter;  // host bytes the device takes before it vanishes
};

class LinkHangup : public ::testing::TestWithParam<Case> {
   protected:
    void Start(const lbtsim::Options &options)
    {
        sim_ = std::make_unique<testsupport::SimOnPort>(options, kPort);
        ASSERT_TRUE(sim_->Started()) << sim_->Error();
        ASSERT_EQ(Open(), 1);
        Prg_SetPort(kPort);
        ASSERT_EQ(Prg_SetTransport(GetParam().dpl ? 1 : 0), 1);
    }
    int Open() { return GetParam().dpl ? Dpl_Open(kPort, 115200) : Com_Open(kPort, 115200); }
    int Close() { return GetParam().dpl ? Dpl_Close(kPort) : Com_Close(kPort); }
    static lbtsim::Options Options()
    {
        lbtsim::Options options;
        options.startInProgrammer = true;
        options.transport = lbtsim::Transport::Auto;
        return options;
    }
    void TearDown() override
    {
        Prg_SetTransport(0);
        if (sim_) sim_->Sim().Finish();
    }

    std::unique_ptr<testsupport::SimOnPort> sim_;
};

TEST_P(LinkHangup, FailsQuietlyAndThePortServesTheNextDevice)
{
    lbtsim::Options options = Options();
    options.hangupAfter = GetParam().hangupAfter;
    Start(options);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> data(kBlock, 0x3C);

    ASSERT_EQ(Prg_Ping(), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Prg_WriteBuff(kBlock, 0, data.data()), 0);
    // Direct: echo 1.2 s + reply 2.6 s at Com_Open's time-outs; DPL: three
    // ACK waits or the same 1.2 s for the echo. Generous margin for a loaded machine.
    EXPECT_LT(SecondsSince(start), 15.0);
    EXPECT_TRUE(sim_->Sim().WaitEnded(std::chrono::milliseconds(5000)));

    // The line is dead but still open: waiting on it must cost no CPU.
    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.5);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Close(), 1);
    EXPECT_LT(SecondsSince(start), 8.0);
    sim_->Sim().Finish();

    // The same port, and on DPL the same link threads, with a new device.
    Start(Options());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Prg_Ping(), 1);
    EXPECT_EQ(Prg_WriteBuff(kBlock, 0, data.data()), 1);
    EXPECT_EQ(Close(), 1);
}

// hangupAfter counts host bytes from the start: the PING takes 1 (direct)
// or a 6-byte frame and an ACK (DPL), so 8 and 20 end the line inside the
// WRITEBUFF's request block (on DPL its bytes 11 to 26 of the line, or 17 to
// 32 when an ACK late on a busy machine made the link repeat the PING) and
// 200 inside its data.
INSTANTIATE_TEST_SUITE_P(Transports, LinkHangup,
                         ::testing::Values(Case{"DirectMidData", false, 200},
                                           Case{"DirectInRequest", false, 8},
                                           Case{"DplMidData", true, 200},
                                           Case{"DplInRequest", true, 20}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
