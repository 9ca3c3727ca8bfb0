// Whole programming runs against the LBT simulator over a pseudo-terminal:
// what the device's flash holds afterwards, and runs that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "hw_table.h"
#include "image.h"
#include "info_block.h"
#include "support/image_builder.h"

namespace {

using testimg::Pattern;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kPort = 12;
constexpr std::uint32_t kInfoAddr = 0x8000;

// A part of an 8 KiB sector, the 64 KiB sector with the version strings, and
// a whole 64 KiB sector (dual boot-block layout, hardware 4000).
std::vector<testimg::Record> DemoRecords()
{
    return {Pattern(0x2100, 0x1000), testimg::Versions("CP-4.2.0-demo", "Dec 16 2026", "10:00:00"),
            Pattern(0x20000, 0x10000)};
}
const std::vector<std::uint32_t> kImageSectors = {0x2000, 0x10000, 0x20000};

struct RunResult {
    int lastStep = 0;
    std::vector<int> positions;
    bool ended = false;
};

// Steps the run until it ends; a run that is still going after the time
// limit has hung.
RunResult RunToEnd(std::chrono::seconds limit)
{
    RunResult out;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        out.lastStep = Upg_Step();
        int p = -1;
        if (Upg_GetProgress(&p)) out.positions.push_back(p);
        if (out.lastStep == 0 || !Upg_GetProgress(nullptr)) {
            out.ended = true;
            break;
        }
    }
    return out;
}

class E2eProgramming : public ::testing::TestWithParam<int> {};

TEST_P(E2eProgramming, WholeRun)
{
    testimg::Image img(DemoRecords());
    lbtsim::Options o;
    o.startInProgrammer = true;  // the way there is the connection tests' business
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    const std::vector<std::uint8_t> before = dev.sim().Flash();
    ASSERT_EQ(before.size(), 0x800000u);

    ASSERT_EQ(Upg_StartProgramming(GetParam(), kPort, 115200, &img.view), UpgResult::Ok);
    const RunResult run = RunToEnd(std::chrono::seconds(120));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.lastStep, 1);
    const std::string log = e2e::Log();
    EXPECT_NE(log.find("Sector [Info Block] (4 of 4) - send. - write\r\n"), std::string::npos)
        << log;
    // A DPL run ends with what its link did; a clean direct run says nothing.
    const std::string finished = "LBT booted.\r\n-----[ Finished Programming ]-----\r\n";
    if (GetParam()) {
        EXPECT_NE(log.find(finished + "DPL link: "), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with(" commands repeated\r\n")) << log;
    } else {
        EXPECT_TRUE(log.ends_with(finished)) << log;
    }
    EXPECT_TRUE(std::is_sorted(run.positions.begin(), run.positions.end()));
    EXPECT_EQ(std::count(run.positions.begin(), run.positions.end(), 1000), 2)
        << "full once the info block is sent, before its write and the boot";

    // BOOT has left the host's line when the run ends; the device takes it
    // a moment later, at its own pace.
    const auto bootDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (run.lastStep == 1 && dev.sim().Report().boots == 0 &&
           std::chrono::steady_clock::now() < bootDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::uint8_t> flash = dev.sim().Flash();
    const lbtsim::Report r = dev.sim().Finish();
    if (run.lastStep != 1) {
        ADD_FAILURE() << "device saw: frames " << r.dpl.framesReceived << ", damaged "
                      << r.dpl.framesDamaged << ", ignored " << r.dpl.framesIgnored << ", repeats "
                      << r.dpl.repeats << ", messages failed " << r.dpl.messagesFailed
                      << ", sequence gaps " << r.sequenceGaps << ", commands " << r.commands.size()
                      << ", last outcome "
                      << (r.commands.empty() ? "-" : r.commands.back().outcome);
    }
    EXPECT_EQ(r.sectorsErased, (std::vector<std::uint32_t>{kInfoAddr, 0x2000, 0x10000, 0x20000}));
    EXPECT_EQ(r.sectorsWritten, (std::vector<std::uint32_t>{0x2000, 0x10000, 0x20000, kInfoAddr}));
    ASSERT_FALSE(r.commands.empty());
    EXPECT_EQ(r.commands.back().code, 0xC6) << "BOOT last";
    EXPECT_EQ(r.boots, 1u);
    EXPECT_TRUE(r.infoBlock.Valid());
    EXPECT_EQ(r.infoBlock.codeVersion, "CP-4.2.0-demo");
    EXPECT_EQ(r.infoBlock.buildDate, "Dec 16 2026");
    EXPECT_EQ(r.infoBlock.buildTime, "10:00:00");
    EXPECT_EQ(r.infoBlock.date.size(), 24u);

    // Programmed sectors hold the image's bytes and 0xFF; no other sector changed.
    for (std::uint32_t a : kImageSectors) {
        std::vector<std::uint8_t> want(Hw_SectorSizeDualBoot(a), 0xFF);
        SectorEntry e{a, Hw_SectorSizeDualBoot(a), 1};
        Upg_CopySector(&img.view, &e, want.data());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), flash.begin() + a)) << std::hex << a;
    }
    EXPECT_EQ(InfoBlock_IsValid(flash.data() + kInfoAddr), 1);
    EXPECT_EQ(flash[kInfoAddr + 9], 4);
    EXPECT_EQ(flash[kInfoAddr + 10], 2);
    EXPECT_TRUE(std::all_of(flash.begin() + kInfoAddr + 256, flash.begin() + kInfoAddr + 0x2000,
                            [](auto b) { return b == 0xFF; }));
    for (std::uint32_t a = 0; a < 0x800000; a += Hw_SectorSizeDualBoot(a)) {
        if (a == kInfoAddr || std::count(kImageSectors.begin(), kImageSectors.end(), a)) continue;
        const std::uint32_t n = Hw_SectorSizeDualBoot(a);
        ASSERT_TRUE(std::equal(flash.begin() + a, flash.begin() + a + n, before.begin() + a))
            << "sector " << std::hex << a << " touched";
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, E2eProgramming, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "Dpl" : "Direct"; });

// The sector's checksum is wrong every time: the sector is taken again from
// its erase once, and the run stops before the next sectors.
TEST(E2eProgrammingFaults, WrongChecksumStopsBeforeTheNextSectors)
{
    testimg::Image img(DemoRecords());
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.badChecksumSectors = {8};  // the 64 KiB sector at 0x10000
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    ASSERT_EQ(Upg_StartProgramming(0, kPort, 115200, &img.view), UpgResult::Ok);
    const RunResult run = RunToEnd(std::chrono::seconds(60));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.lastStep, 0);
    EXPECT_TRUE(e2e::Log().ends_with("\r\n*** Invalid checksum ***\r\n")) << e2e::Log();
    EXPECT_EQ(Upg_GetProgress(nullptr), 0);
    const lbtsim::Report r = dev.sim().Finish();
    EXPECT_EQ(r.sectorsErased, (std::vector<std::uint32_t>{kInfoAddr, 0x2000, 0x10000, 0x10000}));
    EXPECT_EQ(r.sectorsWritten, (std::vector<std::uint32_t>{0x2000, 0x10000, 0x10000}));
    EXPECT_FALSE(r.infoBlock.Valid()) << "the info block stays erased";
    EXPECT_EQ(r.boots, 0u);
}

TEST(E2eProgrammingFaults, DeviceSlowToWriteASectorIsWaitedForOverDpl)
{
    // A WRITESECT answered after 1.5 s: the direct transport waits up to
    // 4 s for its echo under the run's 2000 ms read time-out, and the DPL
    // transport must wait as long (it gave up after about 1.1 s).
    testimg::Image img({Pattern(0x400000, 0x10)});  // above progHigh: the info block alone
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.answerDelays = {{0x8F, 1500}};
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    ASSERT_EQ(Upg_StartProgramming(1, kPort, 115200, &img.view), UpgResult::Ok);
    const RunResult run = RunToEnd(std::chrono::seconds(60));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.lastStep, 1) << e2e::Log();
    const lbtsim::Report r = dev.sim().Finish();
    EXPECT_TRUE(r.infoBlock.Valid());
    EXPECT_EQ(r.boots, 1u);
}

TEST(E2eProgrammingFaults, HangUpMidTransferFailsCleanly)
{
    testimg::Image img(DemoRecords());
    lbtsim::Options o;
    o.startInProgrammer = true;
    o.hangupAfter = 30000;  // inside the transfers of the sector at 0x10000
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    ASSERT_EQ(Upg_StartProgramming(0, kPort, 115200, &img.view), UpgResult::Ok);
    const RunResult run = RunToEnd(std::chrono::seconds(60));
    ASSERT_TRUE(run.ended) << "the run hangs";
    EXPECT_EQ(run.lastStep, 0);
    EXPECT_EQ(Upg_GetProgress(nullptr), 0);
    EXPECT_EQ(Upg_State().linkOpen, 0);
    const std::string log = e2e::Log();
    // The line goes dead during the third block of the sector at 0x10000,
    // after a piece went into the line's buffer; the piece's repeat stops at
    // the PING before it, and the log ends with what was tried.
    EXPECT_TRUE(
        log.ends_with("\r\n*** Write to buffer failed***\r\n"
                      "WRITEBUFF: no echo; nothing came back\r\n"
                      "\r\ntransfersize 8192 block 2 Buff 0x4000\r\n"
                      "Line: 0 repeats skipped, 1 commands repeated\r\n"))
        << log;
    EXPECT_EQ(log.find("Finished Programming"), std::string::npos);
    EXPECT_TRUE(dev.sim().Report().hungUp);
}

}  // namespace
