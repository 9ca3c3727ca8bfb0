// The programmer's commands against the simulated LBT over a pseudo-terminal,
// through the real serial layer and DPL link, on both transports.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "linnox.h"
#include "prg.h"
#include "simulator.h"
#include "support/sim_on_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPort = 7;
constexpr std::uint32_t kEraseMs = 50;

struct TransportCase {
    const char *name;
    bool dpl;
    bool splitReplies;  // DPL: the echo and the reply block in separate messages
};

class PrgAgainstSimulator : public ::testing::TestWithParam<TransportCase> {
   protected:
    static lbtsim::Options DefaultOptions()
    {
        lbtsim::Options options;
        options.startInProgrammer = true;
        options.hardwareId = 4000;
        options.eraseMs = kEraseMs;
        options.transport = GetParam().dpl ? lbtsim::Transport::Dpl : lbtsim::Transport::Direct;
        options.splitReplies = GetParam().splitReplies;
        return options;
    }
    void Start(const lbtsim::Options &options)
    {
        sim_ = std::make_unique<testsupport::SimOnPort>(options, kPort);
        ASSERT_TRUE(sim_->Started()) << sim_->Error();
        open_ = GetParam().dpl ? Dpl_Open(kPort, 115200) : Com_Open(kPort, 115200);
        ASSERT_EQ(open_, 1);
        Prg_SetPort(kPort);
        ASSERT_EQ(Prg_SetTransport(GetParam().dpl ? 1 : 0), 1);
    }
    void TearDown() override
    {
        if (open_) {
            if (GetParam().dpl)
                Dpl_Close(kPort);
            else
                Com_Close(kPort);
        }
        Prg_SetTransport(0);
        if (sim_) sim_->Sim().Finish();
    }

    std::unique_ptr<testsupport::SimOnPort> sim_;
    int open_ = 0;
};

TEST_P(PrgAgainstSimulator, PingIdentifyFillEraseWriteVerifyBoot)
{
    ASSERT_NO_FATAL_FAILURE(Start(DefaultOptions()));
    Com_SetReadTimeout(kPort, 2000);
    ASSERT_EQ(Prg_Ping(), 1);
    std::uint16_t id = 0;
    ASSERT_EQ(Prg_GetId(&id), 1);
    EXPECT_EQ(id, 4000);

    // An 8 KiB sector and the first half of a 64 KiB one, in 8192-byte blocks.
    struct Sector {
        std::uint32_t address;
        std::uint32_t size;
    } sectors[] = {{0x002000, 0x2000}, {0x020000, 0x10000}};
    for (const Sector &s : sectors) {
        SCOPED_TRACE(s.address);
        Bytes data(s.size);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t((i * 7 + s.address / 0x1000) ^ (i >> 8));
        const auto erased = std::chrono::steady_clock::now();
        int echo = 0;
        ASSERT_EQ(Prg_EraseSect(s.address, &echo), 1);
        EXPECT_EQ(echo, 0x8C);
        for (std::uint32_t off = 0; off < s.size; off += 8192)
            ASSERT_EQ(Prg_WriteBuff(8192, off, data.data() + off), 1) << off;
        std::this_thread::sleep_until(erased + std::chrono::milliseconds(kEraseMs * 2));
        std::uint32_t sum = 0;
        ASSERT_EQ(Prg_WriteSect(s.size, 0, s.address, &sum), 1);
        EXPECT_EQ(sum, Prg_Checksum(data.data(), s.size));

        const Bytes flash = sim_->Sim().Flash();
        ASSERT_GE(flash.size(), s.address + s.size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + s.address));
    }
    ASSERT_EQ(Prg_Boot(), 1);

    // BOOT is read by the device even though nothing comes back.
    for (int i = 0; i < 200 && sim_->Sim().Report().boots == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const lbtsim::Report report = sim_->Sim().Report();
    EXPECT_EQ(report.boots, 1u);
    EXPECT_EQ(report.transport, GetParam().dpl ? "dpl" : "direct");
    EXPECT_EQ(report.sectorsErased, (std::vector<std::uint32_t>{0x002000, 0x020000}));
    EXPECT_EQ(report.sectorsWritten, (std::vector<std::uint32_t>{0x002000, 0x020000}));
    EXPECT_EQ(report.sequenceGaps, 0u);
    ASSERT_FALSE(report.commands.empty());
    EXPECT_EQ(report.commands.back().code, 0xC6);
}

// A command left unanswered once is repeated after PING, and nothing of it
// is left for the next command.
TEST_P(PrgAgainstSimulator, AnUnansweredCommandIsRepeatedAndLeavesNothingForTheNext)
{
    lbtsim::Options options = DefaultOptions();
    options.noAnswer.push_back({0x83, 1});
    ASSERT_NO_FATAL_FAILURE(Start(options));
    ASSERT_EQ(Prg_Ping(), 1);
    const auto start = std::chrono::steady_clock::now();
    std::uint16_t id = 0;
    EXPECT_EQ(Prg_GetId(&id), 1);
    EXPECT_EQ(id, 4000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_GE(ms, 1100);  // 1200 ms for the echo, on either transport
    EXPECT_LE(ms, 6000);
    ASSERT_EQ(Prg_Ping(), 1);
    ASSERT_EQ(Prg_GetId(&id), 1);
    EXPECT_EQ(id, 4000);
}

// Never answered: the command fails once its repeats are spent, each after
// an echoed PING, and the programmer still answers the next command.
TEST_P(PrgAgainstSimulator, ACommandNeverAnsweredFailsAfterItsRepeats)
{
    lbtsim::Options options = DefaultOptions();
    options.noAnswer.push_back({0x83, 0});
    ASSERT_NO_FATAL_FAILURE(Start(options));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Prg_GetId(nullptr), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_GE(ms, 1100 * (1 + kPrgMostRepeats));
    EXPECT_LE(ms, 30000);
    EXPECT_EQ(Prg_Ping(), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, PrgAgainstSimulator,
                         ::testing::Values(TransportCase{"direct", false, false},
                                           TransportCase{"dpl", true, false},
                                           TransportCase{"dpl_split_replies", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
