// The connection check against a scripted device behind fake serial, DPL
// and programmer calls, with a fake clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "expected_log.h"
#include "fake_device.h"
#include "hw_table.h"
#include "image.h"
#include "support/image_builder.h"
#include "support/test_env.h"
#include "upg.h"
#include "upg_internal.h"

namespace {

using expected_log::kIdLines4000;
using expected_log::kOk;
using expected_log::kSwitchTo38400;

using fake::Dev;
using fake::DeviceConfig;

// Each test starts the fake device with fake::Reset, and TearDown calls fake::TearDown after it;
// the helpers search Dev().trace, the strings the fakes record for each call, by exact match or by
// prefix.
class ConnectionTest : public ::testing::Test {
   protected:
    void TearDown() override { fake::TearDown(); }

    // True when any trace entry equals what exactly; a partial string never matches.
    static bool Traced(const std::string &what)
    {
        const auto &t = Dev().trace;
        return std::find(t.begin(), t.end(), what) != t.end();
    }
    // Index of the first exact match, or -1 when absent, so order checks compare first occurrences
    // and an entry that never came gives -1, which fails any EXPECT_GT against a found one.
    static int TraceIndex(const std::string &what)
    {
        const auto &t = Dev().trace;
        auto it = std::find(t.begin(), t.end(), what);
        return it == t.end() ? -1 : static_cast<int>(it - t.begin());
    }
    // rfind with start 0 only tests whether an entry begins with write(AT, so any AT command
    // written counts, whatever its text.
    static bool AnyAtWritten()
    {
        for (const auto &e : Dev().trace)
            if (e.rfind("write(AT", 0) == 0) return true;
        return false;
    }
};

// The line after a failed opening of COM3 that does not exist.
#ifdef _WIN32
const std::string kNoSuchCom3 =
    "COM3 is \\\\.\\COM3: the device does not exist (is the adapter plugged in? Device "
    "Manager lists the COM ports under \"Ports (COM & LPT)\")\r\n";
#else
// The path must be the one the test below sets in LINNOX_COM3, since the expected line quotes it.
const std::string kNoSuchCom3 =
    "COM3 is /nonexistent/upg-unit-com3: the device does not exist (is the adapter plugged in? "
    "linnox-ports lists the serial devices, and linnox-ports --map 3 DEVICE maps COM3 to one)\r\n";
#endif

// One table row: setup edits a default DeviceConfig before fake::Reset, baud is the rate asked of
// the check, and log is the whole expected log, compared as one string.
struct CheckCase {
    const char *name;
    std::function<void(DeviceConfig &)> setup;
    std::uint32_t baud;
    UpgResult result;
    std::string log;
};

TEST_F(ConnectionTest, ResultsAndLogLines)
{
    // The line after a failed opening names the device the port maps to.
    testsupport::SetEnv("LINNOX_COM3", "/nonexistent/upg-unit-com3");
    // BaudSearch(0) is the log of a search in which no rate answers, shared by every row that ends
    // in NoAnswer during the search.
    const std::string allRatesFail = expected_log::BaudSearch(0);
    // With the programmer not running, the check has to find the device in AT mode, so these rows'
    // logs start with the rate search.
    const auto inAtMode = [](DeviceConfig &c) { c.programmerRunning = false; };
    const CheckCase cases[] = {
        {"programmer running", [](DeviceConfig &) {}, 115200, UpgResult::Ok, kIdLines4000 + kOk},
        {"AT mode at 38400", inAtMode, 115200, UpgResult::Ok,
         kSwitchTo38400 + "IMEI=490154203237518\r\n" + kIdLines4000 + kOk},
        {"AT mode at 600, the last rate",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             c.atBaud = 600;
         },
         115200, UpgResult::Ok,
         expected_log::BaudSearch(600) + "IMEI=490154203237518\r\n" + kIdLines4000 + kOk},
        {"rates the port refuses are logged and skipped",
         [](DeviceConfig &c) {
             // The port opens at no rate above 9600 and the device answers AT only at 4800: the
             // log shows 19200, 115200 and 38400 refused at open, 9600 tried and failed, then 4800
             // succeeding.
             c.programmerRunning = false;
             c.maxOpenBaud = 9600;
             c.atBaud = 4800;
         },
         9600, UpgResult::Ok,
         "*** Initial ping fails ***\r\n"
         "Trying 19200 baud*** Can't open COM port at 19200 baud***\r\n"
         "Trying 115200 baud*** Can't open COM port at 115200 baud***\r\n"
         "Trying 38400 baud*** Can't open COM port at 38400 baud***\r\n"
         "Trying 9600 baud - failed\r\nTrying 4800 baud - succeeded\r\n"
         "IMEI=490154203237518\r\n" +
             kIdLines4000 + kOk},
        {"no IMEI",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // An answer with OK but no digit line yields NoImei and no IMEI= line in the log.
             c.imeiAnswer = "\r\nOK\r\n";
         },
         115200, UpgResult::NoImei, kSwitchTo38400 + "Upgrade not permitted for this LBT type\r\n"},
        {"14-digit IMEI",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // Fourteen digits are one short, so this too ends in NoImei.
             c.imeiAnswer = "\r\n49015420323751\r\n\r\nOK\r\n";
         },
         115200, UpgResult::NoImei, kSwitchTo38400 + "Upgrade not permitted for this LBT type\r\n"},
        {"16-digit IMEI gives its first 15",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // With sixteen digits the first 15 are kept and the check goes on.
             c.imeiAnswer = "\r\n4901542032375189\r\n";
         },
         115200, UpgResult::Ok, kSwitchTo38400 + "IMEI=490154203237518\r\n" + kIdLines4000 + kOk},
        {"a non-digit restarts the IMEI",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // The dash after 14 digits drops them, and the 15 digits after it become the IMEI.
             c.imeiAnswer = "\r\n12345678901234-987654321098765\r\n";
         },
         115200, UpgResult::Ok, kSwitchTo38400 + "IMEI=987654321098765\r\n" + kIdLines4000 + kOk},
        {"OOK is no OK",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // OOK must not be read as OK, so every rate fails and the log matches the
             // all-rates-fail search.
             c.atAnswer = "\r\nOOK\r\n";
         },
         115200, UpgResult::NoAnswer, allRatesFail},
        {"silent device",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // The device answers AT only at 1 baud, a rate absent from the expected search log,
             // so it stays silent at every rate tried.
             c.atBaud = 1;
         },
         115200, UpgResult::NoAnswer, allRatesFail},
        {"no answer after the switch",
         [](DeviceConfig &c) {
             c.programmerRunning = false;
             // The device goes quiet after the switch, so the IMEI is already logged before the
             // failure line.
             c.answersAfterSwitch = false;
         },
         115200, UpgResult::NoAnswer,
         kSwitchTo38400 + "IMEI=490154203237518\r\n*** No response from device ***\r\n"},
        {"GETID fails", [](DeviceConfig &c) { c.getIdFails = true; }, 115200,
         UpgResult::GetIdFailed, "*** Failed getting hardware version from LBT ***\r\n"},
        {"hardware ID 4200", [](DeviceConfig &c) { c.hardwareId = 4200; }, 115200,
         UpgResult::HwNotSupported,
         "*** Programmer does not support device hardware version (ID 4200) ***\r\n"},
        {"hardware ID 3999", [](DeviceConfig &c) { c.hardwareId = 3999; }, 115200,
         UpgResult::HwNotSupported,
         "*** Programmer does not support device hardware version (ID 3999) ***\r\n"},
        {"hardware ID 4100", [](DeviceConfig &c) { c.hardwareId = 4100; }, 115200, UpgResult::Ok,
         "LBT H/W ID = 4100:\r\n  - Info block addr = 0x007fa000\r\n" + kOk},
        {"no such port", [](DeviceConfig &c) { c.portExists = false; }, 115200,
         UpgResult::PortOpenFailed, "*** Can't open COM port ***\r\n" + kNoSuchCom3},
        {"rate refused", [](DeviceConfig &c) { c.maxOpenBaud = 57600; }, 921600,
         UpgResult::BaudOpenFailed, "*** Can't open COM port at 115200 baud rate ***\r\n"},
    };
    // Each row restarts the fake from its own config, so no port, log or engine state carries over
    // between rows.
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceConfig cfg;
        c.setup(cfg);
        fake::Reset(cfg);
        EXPECT_EQ(Upg_CheckConnection(0, 3, c.baud), c.result);
        EXPECT_EQ(Dev().Log(), c.log);
        // Whatever the result, the check closes the port it opened.
        EXPECT_EQ(Dev().open, fake::Device::Open::None) << "the check leaves the port closed";
        // hwEntry and versionLocations are set only by a check that ends Ok; any failure leaves
        // them null.
        EXPECT_EQ(Upg_State().hwEntry != nullptr, c.result == UpgResult::Ok);
        EXPECT_EQ(Upg_State().versionLocations != nullptr, c.result == UpgResult::Ok);
        // The IMEI kept for the caller is the one logged, empty when none was.
        const std::size_t imeiAt = c.log.find("IMEI=");
        // 5 skips the characters of IMEI= and 15 takes the digits, e.g. IMEI=490154203237518 gives
        // 490154203237518.
        EXPECT_EQ(Upg_State().imei,
                  imeiAt == std::string::npos ? "" : c.log.substr(imeiAt + 5, 15));
        // The reason kept for the caller is the one logged.
        if (c.result == UpgResult::PortOpenFailed) {
            // portProblem is the log's second line without its CR LF, here kNoSuchCom3.
            EXPECT_EQ(c.log, "*** Can't open COM port ***\r\n" + Upg_State().portProblem + "\r\n");
        } else {
            // Every other result leaves portProblem empty.
            EXPECT_EQ(Upg_State().portProblem, "");
        }
    }
}

// A device already in the programmer is reached without any AT command: the first trace entry
// opens the port at 9600, and a PING goes at 115200.
TEST_F(ConnectionTest, RunningProgrammerGetsNoAtCommand)
{
    fake::Reset();
    ASSERT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::Ok);
    EXPECT_FALSE(AnyAtWritten());
    EXPECT_EQ(Dev().trace.front(), "Com_Open(1,9600)");
    EXPECT_TRUE(Traced("PING@115200"));
}

// Asking for 921600 with the device in AT mode, the trace must run: first PING at 115200, the IMEI
// question, AT**, reopen at 921600, then a PING at 921600.
TEST_F(ConnectionTest, SwitchSendsDownloadCommandAndReopensAtFullRate)
{
    DeviceConfig cfg;
    cfg.programmerRunning = false;
    fake::Reset(cfg);
    ASSERT_EQ(Upg_CheckConnection(0, 1, 921600), UpgResult::Ok);
    // The first PING is never faster than 115200; after the switch the
    // programmer is met at the requested rate itself.
    const int firstPing = TraceIndex("PING@115200");
    const int download = TraceIndex("write(AT**\r\n)");
    const int reopen = TraceIndex("Com_Open(1,921600)");
    const int secondPing = TraceIndex("PING@921600");
    EXPECT_GE(firstPing, 0);
    EXPECT_GT(download, firstPing);
    EXPECT_GT(reopen, download);
    EXPECT_GT(secondPing, reopen);
    // No open at 921600 may come before the first PING.
    EXPECT_FALSE(Traced("Com_Open(1,921600)") && TraceIndex("Com_Open(1,921600)") < firstPing);
    const std::string imeiAsk = "write(AT+CGSN\r)";
    EXPECT_GT(TraceIndex(imeiAsk), firstPing);
    EXPECT_LT(TraceIndex(imeiAsk), download);
}

// With useDpl 1, the AT steps run on the bare port at 38400, then the link opens at 115200 and the
// programmer transport is set to 1; no AT text may be written while the link is open.
TEST_F(ConnectionTest, DplRunsAtStepsOnTheBarePortAndPingsOverTheLink)
{
    DeviceConfig cfg;
    cfg.programmerRunning = false;
    fake::Reset(cfg);
    ASSERT_EQ(Upg_CheckConnection(1, 2, 115200), UpgResult::Ok);
    EXPECT_FALSE(Dev().atWrittenOnDpl) << "no AT command while the link is open";
    EXPECT_TRUE(Traced("Com_Open(2,38400)"));
    EXPECT_TRUE(Traced("Dpl_Open(2,115200)"));
    EXPECT_TRUE(Traced("Prg_SetTransport(1)"));
    // Both PINGs travel over the link (the fake answers only there).
    EXPECT_EQ(std::count(Dev().trace.begin(), Dev().trace.end(), "PING@115200"), 2);
    EXPECT_EQ(Dev().Log(), kSwitchTo38400 + "IMEI=490154203237518\r\n" + kIdLines4000 + kOk);
}

// Hardware 4000 gives 142 sectors with an 8 KiB first one, and 4100 gives 135 with a 64 KiB first
// one; in both, the sectors run contiguously from 0 to 0x800000 and end in eight 8 KiB sectors.
TEST_F(ConnectionTest, SectorListFollowsTheHardwareLayout)
{
    struct LayoutCase {
        std::uint16_t id;
        std::uint32_t count;
        std::uint32_t firstSize;
    };
    for (const LayoutCase &c : {LayoutCase{4000, 142, 0x2000}, LayoutCase{4100, 135, 0x10000}}) {
        SCOPED_TRACE(c.id);
        DeviceConfig cfg;
        cfg.hardwareId = c.id;
        fake::Reset(cfg);
        ASSERT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::Ok);
        const UpgEngineState &s = Upg_State();
        ASSERT_EQ(s.sectorCount, c.count);
        EXPECT_EQ(s.sectors[0].address, 0u);
        EXPECT_EQ(s.sectors[0].size, c.firstSize);
        std::uint32_t next = 0;
        // Each address must equal the sum of the sizes before it, and a fresh check leaves every
        // used flag 0.
        for (std::uint32_t i = 0; i < s.sectorCount; ++i) {
            EXPECT_EQ(s.sectors[i].address, next);
            EXPECT_EQ(s.sectors[i].used, 0);
            next += s.sectors[i].size;
        }
        EXPECT_EQ(next, 0x800000u);
        // The last eight start at 0x7F0000 in 0x2000 steps: 0x7F0000 + 8 x 0x2000 = 0x800000, the
        // total checked above.
        for (std::uint32_t i = 0; i < 8; ++i) {
            const SectorEntry &e = s.sectors[s.sectorCount - 8 + i];
            EXPECT_EQ(e.address, 0x7F0000u + i * 0x2000);
            EXPECT_EQ(e.size, 0x2000u);
        }
    }
}

// A check that ends Ok lets Img_GetVersion read the version strings from the image; a later check
// that fails at GETID makes it return 0 again.
TEST_F(ConnectionTest, CheckSetsAndClearsTheImageVersionSource)
{
    testimg::Image img({testimg::Versions("CP-1.2.3", "Jan 02 2026", "09:05:07")});
    char text[40] = {};
    fake::Reset();
    ASSERT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::Ok);
    ASSERT_EQ(Img_GetVersion(&img.view, text, sizeof text), 1);
    EXPECT_STREQ(text, "CP-1.2.3");

    DeviceConfig silent;
    silent.getIdFails = true;
    fake::Reset(silent);
    ASSERT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::GetIdFailed);
    EXPECT_EQ(Img_GetVersion(&img.view, text, sizeof text), 0);
}

TEST_F(ConnectionTest, EndlessChatterEndsTheAtSteps)
{
    // A device that keeps sending bytes without the expected answer must not
    // hold the check (and the GUI thread) forever.
    struct ChatterCase {
        char chatter;
        const char *atAnswer;
        const char *imeiAnswer;
        UpgResult result;
    };
    // With 'O' and no answers, the check ends in NoAnswer; with 'x' and plain OK answers, it
    // passes AT and ends in NoImei. Either way it returns rather than waiting on the chatter.
    for (const ChatterCase &c : {ChatterCase{'O', "", "", UpgResult::NoAnswer},
                                 ChatterCase{'x', "\r\nOK\r\n", "\r\nOK\r\n", UpgResult::NoImei}}) {
        SCOPED_TRACE(c.chatter);
        DeviceConfig cfg;
        cfg.programmerRunning = false;
        cfg.chatter = c.chatter;
        cfg.atAnswer = c.atAnswer;
        cfg.imeiAnswer = c.imeiAnswer;
        fake::Reset(cfg);
        EXPECT_EQ(Upg_CheckConnection(0, 1, 115200), c.result);
    }
}

// While a programming run is under way, the check returns Busy at once, logs one refusal line,
// adds nothing to the trace and leaves the run going.
TEST_F(ConnectionTest, RefusedWhileProgramming)
{
    testimg::Image img({testimg::Pattern(0x20000, 16)});
    fake::Reset();
    ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
    // Clearing the log first leaves only the refusal line to compare.
    Dev().log.clear();
    const auto traced = Dev().trace.size();
    EXPECT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::Busy);
    EXPECT_EQ(Dev().Log(), "*** Can't check connection to LBT whilst programming ***\r\n");
    EXPECT_EQ(Dev().trace.size(), traced) << "nothing sent, nothing opened";
    EXPECT_EQ(Upg_GetProgress(nullptr), 1) << "the run goes on";
}

TEST_F(ConnectionTest, LogValuesAreEvaluatedOnce)
{
    // A value such as the port diagnosis reopens the device: it must run once.
    fake::Reset();
    int evaluations = 0;
    // ++evaluations in the arguments exposes any repeated evaluation: the count and the logged
    // value must both be 1.
    UPG_LOG("value %d\r\n", ++evaluations);
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(Dev().Log(), "value 1\r\n");
}

// A null sink is ignored, so the check's lines still reach the sink in place before the call.
TEST_F(ConnectionTest, NullLogSinkKeepsTheCurrentOne)
{
    fake::Reset();
    Upg_SetLogSink(nullptr);
    ASSERT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::Ok);
    EXPECT_EQ(Dev().Log(), kIdLines4000 + kOk);
}

}  // namespace
