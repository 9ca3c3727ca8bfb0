// The connection check against the LBT simulator over a pseudo-terminal,
// on both transports.

#include <gtest/gtest.h>
#include <linnox.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "expected_log.h"

namespace {

using expected_log::kIdLines4000;
using expected_log::kOk;
using expected_log::kSwitchTo38400;

constexpr std::uint8_t kPort = 11;

const std::string kImei = "356938035643809";

class E2eConnection : public ::testing::TestWithParam<int> {};

TEST_P(E2eConnection, RunningProgrammerAnswersAtOnce)
{
    lbtsim::Options o;
    o.startInProgrammer = true;
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    EXPECT_EQ(Upg_CheckConnection(GetParam(), kPort, 115200), UpgResult::Ok);
    EXPECT_EQ(e2e::Log(), kIdLines4000 + kOk);
    const lbtsim::Report r = dev.sim().Report();
    EXPECT_TRUE(r.atCommands.empty()) << "no AT command sent";
    EXPECT_EQ(r.transport, GetParam() ? "dpl" : "direct");
    EXPECT_EQ(Upg_State().sectorCount, 142u);
}

TEST_P(E2eConnection, DeviceInAtModeAt38400)
{
    lbtsim::Options o;
    o.atBaud = 38400;
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    // The first PING goes at most at 115200; the programmer is met at 921600.
    EXPECT_EQ(Upg_CheckConnection(GetParam(), kPort, 921600), UpgResult::Ok);
    EXPECT_EQ(e2e::Log(), kSwitchTo38400 + "IMEI=" + kImei + "\r\n" + kIdLines4000 + kOk);
    // Each part of a line is its own call: continued texts carry no line end.
    const auto &lines = e2e::Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Trying 38400 baud"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " - succeeded\r\n"), lines.end());
    const lbtsim::Report r = dev.sim().Report();
    EXPECT_EQ(r.programmerStarts, 1u);
    ASSERT_FALSE(r.atCommands.empty());
    EXPECT_NE(r.atCommands.back().find("AT**"), std::string::npos);
    EXPECT_EQ(r.transport, GetParam() ? "dpl" : "direct");
    EXPECT_EQ(dev.sim().HostBaud(), 921600u);
}

INSTANTIATE_TEST_SUITE_P(Transports, E2eConnection, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "Dpl" : "Direct"; });

struct FailCase {
    const char *name;
    void (*setup)(lbtsim::Options &);
    UpgResult result;
    std::string log;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

class E2eCheckResult : public ::testing::TestWithParam<FailCase> {};

TEST_P(E2eCheckResult, ResultAndLog)
{
    const FailCase &c = GetParam();
    lbtsim::Options o;
    o.atBaud = 19200;  // the first rate tried: the shortest search
    c.setup(o);
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());
    EXPECT_EQ(Upg_CheckConnection(0, kPort, 115200), c.result);
    EXPECT_EQ(e2e::Log(), c.log);
    EXPECT_EQ(Upg_State().hwEntry != nullptr, c.result == UpgResult::Ok);
}

const std::string kSwitchTo19200 = expected_log::BaudSearch(19200);
const std::string kAllRatesFail = expected_log::BaudSearch(0);

INSTANTIATE_TEST_SUITE_P(
    Device, E2eCheckResult,
    ::testing::Values(
        FailCase{"NoImei", [](lbtsim::Options &o) { o.imei.reset(); }, UpgResult::NoImei,
                 kSwitchTo19200 + "Upgrade not permitted for this LBT type\r\n"},
        FailCase{"Imei14", [](lbtsim::Options &o) { o.imei = "35693803564380"; }, UpgResult::NoImei,
                 kSwitchTo19200 + "Upgrade not permitted for this LBT type\r\n"},
        FailCase{"Imei16", [](lbtsim::Options &o) { o.imei = "3569380356438091"; }, UpgResult::Ok,
                 kSwitchTo19200 + "IMEI=" + kImei + "\r\n" + kIdLines4000 + kOk},
        FailCase{"HardwareId4200",
                 [](lbtsim::Options &o) {
                     o.startInProgrammer = true;
                     o.hardwareId = 4200;
                 },
                 UpgResult::HwNotSupported,
                 "*** Programmer does not support device hardware version (ID 4200) ***\r\n"},
        FailCase{"Silent", [](lbtsim::Options &o) { o.atBaud = 57600; }, UpgResult::NoAnswer,
                 kAllRatesFail},
        FailCase{"NoAnswerAfterSwitch",
                 [](lbtsim::Options &o) {
                     o.noAnswer.push_back({0x80, 0});
                 },
                 UpgResult::NoAnswer,
                 kSwitchTo19200 + "IMEI=" + kImei + "\r\n*** No response from device ***\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A stop requested from another thread while the check runs (the operator's
// Yes, SIGTERM) ends it at once: its waits are cut short, nothing more goes
// to the device, the port is closed. The device here never answers AT at
// any rate tried, so the check would otherwise run for many seconds.
struct StopCase {
    const char *name;
    int useDpl;
    int afterMs;  // from the check's start; -1: asked before it starts
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class E2eStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(E2eStop, CheckEndsAtOnceAndSendsNothingMore)
{
    using Clock = std::chrono::steady_clock;
    const StopCase &c = GetParam();
    lbtsim::Options o;
    o.atBaud = 57600;  // not a rate the search tries
    e2e::SimDevice dev(o, kPort);
    ASSERT_TRUE(dev.started());

    if (c.afterMs < 0) Upg_RequestStop();
    UpgResult result = UpgResult::Ok;
    std::thread check([&] { result = Upg_CheckConnection(c.useDpl, kPort, 115200); });
    if (c.afterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        Upg_RequestStop();
    }
    const Clock::time_point asked = Clock::now();
    check.join();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    Upg_Stop();

    EXPECT_EQ(result, UpgResult::Stopped) << e2e::Log();
    // Only the exchange under way is finished (the goal is 0.5 s; a busy
    // machine gets a wide margin, far below the rest of the search).
    EXPECT_LT(tookMs, 2500) << e2e::Log();
    const lbtsim::Report r = dev.sim().Report();
    EXPECT_EQ(r.programmerStarts, 0u);
    for (const std::string &command : r.atCommands) {
        EXPECT_EQ(command.find("AT+CGSN"), std::string::npos);
        EXPECT_EQ(command.find("AT**"), std::string::npos);
    }
    if (c.afterMs < 0) {
        EXPECT_EQ(r.bytesIn, 0u);
        EXPECT_EQ(e2e::Log(), "");
    }
    EXPECT_EQ(e2e::Log().find("Couldn't find baud rate"), std::string::npos) << e2e::Log();
    // The port is free again.
    ASSERT_EQ(Com_Open(kPort, 9600), 1);
    Com_Close(kPort);
}

INSTANTIATE_TEST_SUITE_P(Moments, E2eStop,
                         ::testing::Values(StopCase{"BeforeTheCheck", 0, -1},
                                           StopCase{"DuringInitialPing", 0, 300},
                                           StopCase{"DuringInitialPingOnDpl", 1, 300},
                                           StopCase{"DuringBaudSearch", 0, 2500},
                                           StopCase{"DuringBaudSearchOnDpl", 1, 2500}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
