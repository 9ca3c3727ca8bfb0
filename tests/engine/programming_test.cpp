// The programming run, step by step, against the scripted device: the log,
// the commands in order, what ends up in the device's flash, and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_device.h"
#include "image.h"
#include "info_block.h"
#include "support/image_builder.h"
#include "upg.h"

namespace {

using fake::Dev;
using fake::DeviceConfig;
using testimg::Pattern;

// Caps RunToEnd's loop, so a run that never reports its end fails the test instead of hanging it.
constexpr int kStepLimit = 1000;

class ProgrammingTest : public ::testing::Test {
   protected:
    // Releases the scripted device after every test, including those that fail part way, so each
    // test starts from its own fake::Reset.
    void TearDown() override { fake::TearDown(); }

    // Runs Upg_Step until a step fails or the run ends; the last result.
    static int RunToEnd(std::vector<int> *positions = nullptr)
    {
        int r = 0;
        for (int i = 0; i < kStepLimit; ++i) {
            r = Upg_Step();
            if (positions) {
                int p = -1;
                // A position is recorded only while Upg_GetProgress reports an active run, so the
                // step that ends the run adds none.
                if (Upg_GetProgress(&p)) positions->push_back(p);
            }
            // There are two ways out: a step that returns 0 has failed, and a progress query that
            // returns 0 means the run is over. A successful run therefore returns 1 from its last
            // step.
            if (r == 0 || !Upg_GetProgress(nullptr)) return r;
        }
        ADD_FAILURE() << "run did not end";
        return r;
    }

    // The bytes the device should hold in a sector: the image's bytes, 0xFF elsewhere.
    static std::vector<std::uint8_t> Expected(const testimg::Image &img, std::uint32_t address,
                                              std::uint32_t size)
    {
        // Starts from 0xFF, the erased value, so the bytes of the sector that the image does not
        // cover compare as erased.
        std::vector<std::uint8_t> out(size, 0xFF);
        // Describes one sector of the given address and size for Upg_CopySector, which copies into
        // out the image bytes that fall inside it.
        SectorEntry e{address, size, 1};
        Upg_CopySector(&img.view, &e, out.data());
        return out;
    }
};

// Three sectors of the dual boot-block layout: a whole 8 KiB one, the 64 KiB
// one holding the version strings, and an 8 KiB one covered in part.
std::vector<testimg::Record> ThreeSectors()
{
    // Together with the info block the run has four sectors: 0x2000, fully patterned; 0x10000,
    // which holds the version strings; and 0x7F2000, whose first 100 bytes are patterned.
    return {Pattern(0x2000, 0x2000), testimg::Versions("CP-1.2.3", "Jan 02 2026", "09:05:07"),
            Pattern(0x7F2000, 100)};
}

TEST_F(ProgrammingTest, WholeRunLogCommandsAndFlash)
{
    testimg::Image img(ThreeSectors());
    DeviceConfig cfg;
    cfg.hardwareId = 4003;
    cfg.writeBuffMs = 300;
    fake::Reset(cfg);
    // A first argument of 0 opens the COM link on port 1, as the Open::Com check confirms; 1 opens
    // a DPL link instead.
    ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
    EXPECT_EQ(Dev().open, fake::Device::Open::Com);
    // Cleared so that the log and command checks cover only the steps, not the connection made by
    // the start.
    Dev().log.clear();
    Dev().commands.clear();

    EXPECT_EQ(RunToEnd(), 1);
    // Each sector waits 2000 ms from its erase before its write, less the time spent sending. One
    // 8 KiB block at 300 ms leaves sleep(1700), while the 64 KiB sector's eight blocks take 2400
    // ms and need no sleep. The info block was erased at the start, so its line has no erase.
    EXPECT_EQ(Dev().Log(),
              "\r\n-----[ Started Programming ]-----\r\n"
              "Erasing Info Block 0x00008000\r\n"
              "Sector 0x00002000 (1 of 4) - erase - send. - sleep(1700) - write\r\n"
              "Sector 0x00010000 (2 of 4) - erase - send........ - write\r\n"
              "Sector 0x007f2000 (3 of 4) - erase - send. - sleep(1700) - write\r\n"
              "Sector [Info Block] (4 of 4) - send. - write\r\n"
              "LBT booted.\r\n"
              "-----[ Finished Programming ]-----\r\n");

    // The info block is erased first and written last, so a run that stops part way leaves it
    // erased. Each sector is erased, sent in 8 KiB WRITEBUFF blocks at buffer offsets, then
    // written with WRITESECT giving size, buffer offset and flash address.
    std::vector<std::string> expected = {"ERASE 0x8000", "ERASE 0x2000", "WRITEBUFF 8192 0x0",
                                         "WRITESECT 8192 0x0 0x2000", "ERASE 0x10000"};
    // Offsets run from 0x0 to 0xe000 in steps of 0x2000, in lowercase hex without leading zeros,
    // as the commands print them.
    for (std::uint32_t off = 0; off < 0x10000; off += 0x2000)
        expected.push_back(
            "WRITEBUFF 8192 0x" +
            (off ? (std::stringstream() << std::hex << off).str() : std::string("0")));
    expected.insert(expected.end(), {"WRITESECT 65536 0x0 0x10000", "ERASE 0x7f2000",
                                     "WRITEBUFF 8192 0x0", "WRITESECT 8192 0x0 0x7f2000",
                                     "WRITEBUFF 8192 0x0", "WRITESECT 8192 0x0 0x8000", "BOOT"});
    EXPECT_EQ(Dev().commands, expected);

    // Image bytes plus 0xFF filler: the sector at 0x7F2000 holds 100 pattern bytes followed by
    // erased bytes.
    for (std::uint32_t a : {0x2000u, 0x7F2000u})
        EXPECT_EQ(Dev().written[a], Expected(img, a, 0x2000)) << std::hex << a;
    EXPECT_EQ(Dev().written[0x10000], Expected(img, 0x10000, 0x10000));
    EXPECT_EQ(Dev().written.size(), 4u) << "no other sector touched";

    const std::vector<std::uint8_t> &info = Dev().written[0x8000];
    ASSERT_EQ(info.size(), 0x2000u);
    EXPECT_EQ(InfoBlock_IsValid(info.data()), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(&info[kInfoCodeVersionOffset]), "CP-1.2.3");
    EXPECT_STREQ(reinterpret_cast<const char *>(&info[kInfoBuildDateOffset]), "Jan 02 2026");
    EXPECT_STREQ(reinterpret_cast<const char *>(&info[kInfoBuildTimeOffset]), "09:05:07");
    // Only the first 256 bytes form the block; the image has nothing else in this sector, so the
    // rest stays erased.
    EXPECT_TRUE(std::all_of(info.begin() + 256, info.end(), [](auto b) { return b == 0xFF; }));

    // After the boot the run is over: further steps return 0 and progress reports no run.
    EXPECT_EQ(Dev().open, fake::Device::Open::None) << "the link is closed after the boot";
    EXPECT_EQ(Upg_Step(), 0);
    EXPECT_EQ(Upg_GetProgress(nullptr), 0);
}

TEST_F(ProgrammingTest, EraseWaitCountsFromTheEraseStep)
{
    struct WaitCase {
        std::uint32_t transferMs;
        const char *log;
        bool slept;
    };
    // The wait counts from the erase step, and time spent sending the block counts toward it. 800
    // ms of transfer leaves sleep(1200); 2000 ms or more leaves no sleep at all.
    const WaitCase cases[] = {
        {0, " - sleep(2000) - write\r\n", true},
        {800, " - sleep(1200) - write\r\n", true},
        {2000, " - write\r\n", false},
        {2500, " - write\r\n", false},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.transferMs);
        // Ten bytes at 0x4000 fit in one 8 KiB block, so the sector takes exactly one send step.
        testimg::Image img({Pattern(0x4000, 10)});
        DeviceConfig cfg;
        cfg.writeBuffMs = c.transferMs;
        fake::Reset(cfg);
        ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Upg_Step(), 1);  // start, erase info, erase sector
        ASSERT_EQ(Upg_Step(), 1);                              // the one block
        Dev().log.clear();
        // nowMs is the scripted device's clock, so a sleep shows up as elapsed time: 2000 - 800 =
        // 1200 in the second case.
        const std::uint64_t before = Dev().nowMs;
        ASSERT_EQ(Upg_Step(), 1);  // write
        EXPECT_EQ(Dev().Log(), c.log);
        EXPECT_EQ(Dev().nowMs - before, c.slept ? 2000 - c.transferMs : 0u);
    }
}

TEST_F(ProgrammingTest, FailuresEndTheRunWithTheirLine)
{
    struct FailCase {
        const char *name;
        std::function<void(DeviceConfig &)> setup;
        std::string logTail;
        std::vector<std::uint32_t> written;  // sectors programmed before the failure
    };
    // The fail-at counters count from 0 over the commands of their kind across the whole run.
    // Erase 0 is the info block's. WRITEBUFF 3 is the 64 KiB sector's third block, after one block
    // for 0x2000 and two for 0x10000; hence "block 2 Buff 0x4000". WRITEBUFF 10 is the info
    // block's, after 1 + 8 + 1 earlier blocks.
    const FailCase cases[] = {
        {"erase of the info block",
         [](DeviceConfig &c) { c.eraseFailAt = 0; },
         "Erasing Info Block 0x00008000\r\n\r\n*** Erase command failed 0x15***\r\n",
         {}},
        {"erase of a sector, no echo",
         [](DeviceConfig &c) {
             c.eraseFailAt = 1;
             c.eraseEcho = 0;
         },
         "Sector 0x00002000 (1 of 4) - erase\r\n*** Erase command failed 0x0 ***\r\n",
         {}},
        {"third block of the 64 KiB sector",
         [](DeviceConfig &c) { c.writeBuffFailAt = 3; },
         "Sector 0x00010000 (2 of 4) - erase - send..\r\n*** Write to buffer failed***\r\n"
         "WRITEBUFF: no echo; nothing came back\r\n"
         "\r\ntransfersize 8192 block 2 Buff 0x4000\r\n",
         {0x2000}},
        // The line after the failure tells the ways a transfer fails apart,
        // with the bytes the device sent back.
        {"third block, wrong echo",
         [](DeviceConfig &c) {
             c.writeBuffFailAt = 3;
             c.writeBuffFailure = {"wrong echo", 0x41};
         },
         "*** Write to buffer failed***\r\nWRITEBUFF: wrong echo; came back: 0x41\r\n"
         "\r\ntransfersize 8192 block 2 Buff 0x4000\r\n",
         {0x2000}},
        {"third block, no reply",
         [](DeviceConfig &c) {
             c.writeBuffFailAt = 3;
             c.writeBuffFailure = {"no reply", 0x85};
         },
         "*** Write to buffer failed***\r\nWRITEBUFF: no reply; came back: 0x85\r\n"
         "\r\ntransfersize 8192 block 2 Buff 0x4000\r\n",
         {0x2000}},
        {"third block, checksum",
         [](DeviceConfig &c) {
             c.writeBuffFailAt = 3;
             // The fourth field is the checksum the device sent back and the fifth is the data's
             // own; the logged line shows them in that order.
             c.writeBuffFailure = {"checksum does not match", 0x85, 1, 0x12345678, 0x1234567c};
         },
         "*** Write to buffer failed***\r\nWRITEBUFF: checksum does not match; came back: 0x85 "
         "and checksum 0x12345678 (the data's is 0x1234567c)\r\n"
         "\r\ntransfersize 8192 block 2 Buff 0x4000\r\n",
         {0x2000}},
        {"block of the info block",
         [](DeviceConfig &c) { c.writeBuffFailAt = 10; },
         "Sector [Info Block] (4 of 4) - send\r\n*** Write to buffer failed***\r\n"
         "WRITEBUFF: no echo; nothing came back\r\n"
         "\r\ntransfersize 8192 block 0 Buff 0x0\r\n",
         {0x2000, 0x10000, 0x7F2000}},
        // A sector whose write fails is taken again from its erase, once; the
        // run ends when that fails too.
        {"sector write, twice",
         [](DeviceConfig &c) {
             // A second failure makes the retry fail too, so the sector's single restart from its
             // erase is used up and the run ends.
             c.writeSectFailAt = 1;
             c.writeSectFailures = 2;
         },
         " - write\r\n\r\n*** Write to sector failed***\r\n",
         {0x2000}},
        {"checksum of the 64 KiB sector, twice",
         [](DeviceConfig &c) {
             c.badChecksumAt = 1;
             c.writeSectFailures = 2;
         },
         "Sector 0x00010000 (2 of 4) - erase - send........ - write\r\n"
         "\r\n*** Invalid checksum ***\r\n",
         {0x2000, 0x10000}},
        {"checksum of the info block, twice",
         [](DeviceConfig &c) {
             // The fourth WRITESECT is the info block's. Here, as in the 64 KiB case, the sector
             // still appears among those written, because the failure is its checksum rather than
             // the write.
             c.badChecksumAt = 3;
             c.writeSectFailures = 2;
         },
         "Sector [Info Block] (4 of 4) - send. - write\r\n\r\n*** Invalid checksum ***\r\n",
         {0x2000, 0x10000, 0x7F2000, 0x8000}},
        {"boot",
         [](DeviceConfig &c) { c.bootFails = true; },
         "\r\n*** Failed booting LBT ***\r\n",
         {0x2000, 0x10000, 0x7F2000, 0x8000}},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        testimg::Image img(ThreeSectors());
        DeviceConfig cfg;
        cfg.hardwareId = 4003;
        // 2000 ms per block already meets the erase wait, so no sleep appears in any expected log
        // tail.
        cfg.writeBuffMs = 2000;
        c.setup(cfg);
        fake::Reset(cfg);
        ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
        EXPECT_EQ(RunToEnd(), 0);
        const std::string log = Dev().Log();
        ASSERT_GE(log.size(), c.logTail.size());
        EXPECT_EQ(log.substr(log.size() - c.logTail.size()), c.logTail);
        // The failure kept for the dialog is the one logged, without its stars.
        const std::size_t from = log.rfind("*** ") + 4;
        std::string logged = log.substr(from, log.find("***", from) - from);
        while (!logged.empty() && logged.back() == ' ') logged.pop_back();
        EXPECT_EQ(Upg_State().runFailure, logged);
        std::vector<std::uint32_t> written;
        for (const auto &[a, data] : Dev().written) written.push_back(a);
        std::vector<std::uint32_t> want = c.written;
        // Sorted so that it lines up with written, which this comparison expects in ascending
        // address order.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(written, want);
        EXPECT_FALSE(Dev().booted);
        // Whatever fails, the run releases the link, is not booted and accepts no further steps.
        EXPECT_EQ(Dev().open, fake::Device::Open::None) << "the link is released";
        EXPECT_EQ(Upg_GetProgress(nullptr), 0);
        EXPECT_EQ(Upg_Step(), 0);
    }
}

// A write that fails once: the sector is erased, sent and written again, and
// the run goes on.
TEST_F(ProgrammingTest, ASectorWhoseWriteFailsIsTakenAgainFromItsErase)
{
    struct Case {
        const char *name;
        std::function<void(DeviceConfig &)> setup;
        std::uint32_t sector;
        const char *reason;
    } cases[] = {
        {"no answer", [](DeviceConfig &c) { c.writeSectFailAt = 1; }, 0x10000,
         "no answer to its write"},
        {"wrong checksum", [](DeviceConfig &c) { c.badChecksumAt = 1; }, 0x10000,
         "its checksum does not match"},
        {"info block", [](DeviceConfig &c) { c.badChecksumAt = 3; }, 0x8000,
         "its checksum does not match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testimg::Image img(ThreeSectors());
        DeviceConfig cfg;
        cfg.hardwareId = 4003;
        c.setup(cfg);
        fake::Reset(cfg);
        ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
        // A single failure is absorbed by the restart, so the run still finishes and the device
        // boots.
        EXPECT_EQ(RunToEnd(), 1);
        EXPECT_TRUE(Dev().booted);
        const std::string log = Dev().Log();
        char line[96];
        // %08x pads the address to eight digits, so 0x10000 prints as "Sector 0x00010000 restarts
        // from its erase: ...".
        std::snprintf(line, sizeof line, "Sector 0x%08x restarts from its erase: %s",
                      unsigned(c.sector), c.reason);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        char erase[32];
        std::snprintf(erase, sizeof erase, "ERASE 0x%x", unsigned(c.sector));
        // The sector gets two ERASE commands, its first and the restart's; for the info block
        // these are the erase at the start and the one from its restart.
        EXPECT_EQ(std::count(Dev().commands.begin(), Dev().commands.end(), erase), 2);
        // written keeps one entry per address, so the rewrite replaces the first write rather than
        // adding a second.
        EXPECT_EQ(Dev().written.count(c.sector), 1u);
    }
}

TEST_F(ProgrammingTest, ProgressOnlyGrowsAndReachesFullBeforeTheInfoBlockWrite)
{
    testimg::Image img(ThreeSectors());
    DeviceConfig cfg;
    cfg.hardwareId = 4003;
    fake::Reset(cfg);
    ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
    int p = -1;
    // Right after the start the run exists, with progress 0.
    ASSERT_EQ(Upg_GetProgress(&p), 1);
    EXPECT_EQ(p, 0);
    std::vector<int> positions;
    ASSERT_EQ(RunToEnd(&positions), 1);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // Total: 8 KiB + 64 KiB + 8 KiB + the info block's 8 KiB = 11 blocks.
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(positions.back(), 1000) << "after the info block's write, before the boot";
    // The info block's write already reaches the full 1000, and the step after it leaves progress
    // there.
    EXPECT_EQ(positions[positions.size() - 2], 1000);
    // Progress is counted in thousandths of the total bytes. With 11 blocks, the first block gives
    // 1000 * 1 / 11 = 90 in integer arithmetic.
    EXPECT_NE(std::find(positions.begin(), positions.end(), 1000 * 1 / 11), positions.end());
}

TEST_F(ProgrammingTest, SectorsMarkedByTheImage)
{
    struct MarkCase {
        const char *name;
        std::uint16_t hardwareId;
        std::vector<testimg::Record> records;
        std::vector<std::uint32_t> used;
    };
    // A record marks every sector that any of its bytes falls in. 0x1FF0 + 0x20 ends at 0x200F,
    // marking 0x0 and 0x2000. 0x2FFFF + 0x10002 ends at 0x40000, marking three 64 KiB sectors. The
    // sector list comes from the hardware ID.
    const MarkCase cases[] = {
        {"none", 4003, {}, {}},
        {"a record across a sector boundary", 4003, {Pattern(0x1FF0, 0x20)}, {0x0, 0x2000}},
        {"a record over three 64 KiB sectors",
         4003,
         {Pattern(0x2FFFF, 0x10002)},
         {0x20000, 0x30000, 0x40000}},
        {"bytes above progHigh",
         4000,
         {Pattern(0x3FFFF0, 0x20), Pattern(0x400000, 0x100)},
         {0x3F0000}},
        {"records out of address order",
         4003,
         {Pattern(0x30000, 4), Pattern(0x2000, 4), Pattern(0x40000, 4), Pattern(0x0, 4)},
         {0x0, 0x2000, 0x30000, 0x40000}},
        {"the last sector of the flash", 4100, {Pattern(0x7FFFF0, 0x10)}, {0x7FE000}},
        {"the info block's sector is not in the list's run",
         4003,
         {Pattern(0x8100, 0x10), Pattern(0xA000, 1)},
         {0xA000}},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.name);
        testimg::Image img(c.records);
        DeviceConfig cfg;
        cfg.hardwareId = c.hardwareId;
        fake::Reset(cfg);
        ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
        const UpgEngineState &s = Upg_State();
        std::vector<std::uint32_t> used;
        std::uint64_t bytes = 0;
        // Reads the marks that the start left in the engine's state, in list order, and adds up
        // the sizes of the marked sectors.
        for (std::uint32_t i = 0; i < s.sectorCount; ++i) {
            if (!s.sectors[i].used) continue;
            used.push_back(s.sectors[i].address);
            bytes += s.sectors[i].size;
        }
        EXPECT_EQ(used, c.used);
        // The info block is counted on top of the marked sectors, both in sectors and in bytes,
        // even in the case with no marked sectors.
        EXPECT_EQ(s.sectorsToProgram, c.used.size() + 1);
        EXPECT_EQ(s.totalBytes, bytes + 0x2000);
        // Ends the started run so that the next case's start is not refused as busy.
        Upg_Stop();
    }
}

TEST_F(ProgrammingTest, RecordsOutOfAddressOrderAreAllWritten)
{
    // Sector 0 last in the image: once skipped, with the device booted and
    // its info block valid.
    testimg::Image img({Pattern(0x30000, 0x100), Pattern(0x2000, 0x2000), Pattern(0x0, 0x2000)});
    DeviceConfig cfg;
    cfg.hardwareId = 4003;
    fake::Reset(cfg);
    ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
    ASSERT_EQ(RunToEnd(), 1);
    for (const std::uint32_t address : {0x0u, 0x2000u}) {
        SCOPED_TRACE(address);
        // Each sector is written exactly once, whatever the position of its record in the image.
        ASSERT_EQ(Dev().written.count(address), 1u);
        EXPECT_EQ(Dev().written[address], Expected(img, address, 0x2000));
    }
    ASSERT_EQ(Dev().written.count(0x30000), 1u);
    EXPECT_EQ(Dev().written[0x30000], Expected(img, 0x30000, 0x10000));
}

TEST_F(ProgrammingTest, ImageWithoutSectorsWritesOnlyTheInfoBlock)
{
    // Hardware 4000 programs up to 0x3FFFFF: these bytes are not programmed.
    testimg::Image img({Pattern(0x400000, 0x100)});
    // With the default configuration, the bytes at 0x400000 lie above the programmed range, so no
    // image sector is marked.
    fake::Reset();
    ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
    Dev().log.clear();
    Dev().commands.clear();
    EXPECT_EQ(RunToEnd(), 1);
    EXPECT_EQ(Dev().Log(),
              "\r\n-----[ Started Programming ]-----\r\n"
              "Erasing Info Block 0x00008000\r\n"
              "Sector [Info Block] (1 of 1) - send. - write\r\n"
              "LBT booted.\r\n-----[ Finished Programming ]-----\r\n");
    const std::vector<std::string> want = {"ERASE 0x8000", "WRITEBUFF 8192 0x0",
                                           "WRITESECT 8192 0x0 0x8000", "BOOT"};
    // Only the info block's erase, its single send and write, and the boot.
    EXPECT_EQ(Dev().commands, want);
    // No version strings in the image: their fields stay 0, the block is still valid.
    const auto &info = Dev().written[0x8000];
    EXPECT_EQ(InfoBlock_IsValid(info.data()), 1);
    // With no version record, bytes 128 to 247 of the block stay zero, and IsValid still accepts
    // the block because the sum covers them as they are.
    EXPECT_TRUE(std::all_of(info.begin() + 128, info.begin() + 248, [](auto b) { return b == 0; }));
}

TEST_F(ProgrammingTest, ImageBytesInTheInfoBlockSectorAreWrittenOnceUnderTheBlock)
{
    testimg::Image img({Pattern(0x2000, 16), Pattern(0x8000, 0x2000)});
    DeviceConfig cfg;
    cfg.hardwareId = 4003;
    fake::Reset(cfg);
    ASSERT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::Ok);
    Dev().log.clear();
    Dev().commands.clear();
    std::vector<int> positions;
    EXPECT_EQ(RunToEnd(&positions), 1);
    // Image bytes at 0x8000 add no sector of their own: the count stays at 2, and only the info
    // block's line covers that sector.
    EXPECT_EQ(Dev().Log(),
              "\r\n-----[ Started Programming ]-----\r\n"
              "Erasing Info Block 0x00008000\r\n"
              "Sector 0x00002000 (1 of 2) - erase - send. - sleep(2000) - write\r\n"
              "Sector [Info Block] (2 of 2) - send. - write\r\n"
              "LBT booted.\r\n-----[ Finished Programming ]-----\r\n");
    // The info block sector is erased once and written once, not a second time for the image bytes
    // in it.
    EXPECT_EQ(std::count(Dev().commands.begin(), Dev().commands.end(), "ERASE 0x8000"), 1);
    EXPECT_EQ(std::count(Dev().commands.begin(), Dev().commands.end(), "WRITESECT 8192 0x0 0x8000"),
              1);
    const auto &info = Dev().written[0x8000];
    EXPECT_EQ(InfoBlock_IsValid(info.data()), 1);
    const auto image = Expected(img, 0x8000, 0x2000);
    // The block's first 256 bytes take the place of the image's bytes there; from byte 256 on, the
    // sector carries the image's bytes.
    EXPECT_TRUE(std::equal(info.begin() + 256, info.end(), image.begin() + 256));
    // The image bytes in that sector are counted only within the info block's share, so progress
    // still ends at exactly 1000.
    EXPECT_EQ(positions.back(), 1000);
}

TEST_F(ProgrammingTest, StartResults)
{
    testimg::Image img({Pattern(0x20000, 16)});

    fake::Reset();
    // Refused before any contact with the device: the trace stays empty.
    EXPECT_EQ(Upg_StartProgramming(0, 1, 115200, nullptr), UpgResult::NoImage);
    EXPECT_TRUE(Dev().trace.empty()) << "nothing opened without an image";

    DeviceConfig silent;
    silent.getIdFails = true;
    fake::Reset(silent);
    EXPECT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::GetIdFailed);
    EXPECT_EQ(Upg_GetProgress(nullptr), 0);

    // The check opens twice; the run's own opening fails.
    DeviceConfig noLink;
    // Opens count from 0. The check inside the start opens twice, so failing from the third open
    // on lets the check pass and fails only the run's own opening.
    noLink.openFailFrom = 2;
    fake::Reset(noLink);
    EXPECT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), UpgResult::PortOpenFailed);
    EXPECT_EQ(Upg_GetProgress(nullptr), 0);
    EXPECT_EQ(Upg_Step(), 0);
    // The kept reason starts "COM1 is ", and the log ends with it on the line right after the
    // failure line.
    EXPECT_EQ(Upg_State().portProblem.rfind("COM1 is ", 0), 0u) << "the reason is kept";
    const std::string log = Dev().Log();
    const std::string tail = "*** Can't open COM port ***\r\n" + Upg_State().portProblem + "\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << "the reason is logged after its line";

    fake::Reset();
    ASSERT_EQ(Upg_StartProgramming(0, 1, 921600, &img.view), UpgResult::Ok);
    // The last traced call of a successful start sets a 2000 ms timeout.
    EXPECT_EQ(Dev().trace.back(), "timeout(2000)");
    EXPECT_EQ(Dev().openBaud, 921600u) << "the run's link is at the chosen rate";
    // A second start while a run is active returns Busy and leaves the first run going.
    EXPECT_EQ(Upg_StartProgramming(0, 1, 921600, &img.view), UpgResult::Busy);
    EXPECT_EQ(Upg_GetProgress(nullptr), 1);
    // Stop returns 1 for an active run and closes its link.
    EXPECT_EQ(Upg_Stop(), 1);
    EXPECT_EQ(Dev().open, fake::Device::Open::None);
    EXPECT_EQ(Upg_GetProgress(nullptr), 0);
}

TEST_F(ProgrammingTest, HardwareIdThatChangesBetweenTheChecksStopsTheStartBeforeAnyErase)
{
    // The dialog's check, then the check inside the start: one bit apart
    // (4100 and 4096) used to program 4096's layout after the operator's
    // check had identified 4100.
    struct IdCase {
        const char *name;
        std::uint16_t first;
        std::vector<std::uint16_t> later;
        UpgResult result;
        std::string line;
    };
    // laterHardwareIds lists the IDs the device reports after the first; when it is empty, the
    // first ID stays. 4100 is 0x1004 and 4096 is 0x1000, one bit apart.
    const IdCase cases[] = {
        {"same ID twice", 4100, {}, UpgResult::Ok, ""},
        {"one bit apart",
         4100,
         {4096},
         UpgResult::HardwareChanged,
         "*** Hardware ID changed between connection checks (ID 4100, then ID 4096) ***\r\n"},
        {"same layout, other ID",
         4003,
         {4002},
         UpgResult::HardwareChanged,
         "*** Hardware ID changed between connection checks (ID 4003, then ID 4002) ***\r\n"},
    };
    testimg::Image img({Pattern(0x0, 0x2000)});
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceConfig cfg;
        cfg.hardwareId = c.first;
        cfg.laterHardwareIds = c.later;
        fake::Reset(cfg);
        // The first identification, made before the start's own, as the dialog does.
        ASSERT_EQ(Upg_CheckConnection(0, 1, 115200), UpgResult::Ok);
        Dev().log.clear();
        EXPECT_EQ(Upg_StartProgramming(0, 1, 115200, &img.view), c.result);
        if (c.result == UpgResult::Ok) {
            EXPECT_EQ(RunToEnd(), 1);
            continue;
        }
        EXPECT_NE(Dev().Log().find(c.line), std::string::npos) << Dev().Log();
        EXPECT_EQ(Upg_GetProgress(nullptr), 0) << "no run";
        EXPECT_EQ(Upg_Step(), 0);
        // When the ID changes, nothing is erased or written, the port is closed and hwEntry is
        // cleared, so no sector layout is taken from either ID.
        EXPECT_TRUE(Dev().commands.empty()) << "nothing erased or written";
        EXPECT_EQ(Dev().open, fake::Device::Open::None) << "the port is left closed";
        EXPECT_EQ(Upg_State().hwEntry, nullptr) << "no device counts as identified";
    }
}

TEST_F(ProgrammingTest, DplRunHoldsTheLinkAndClosesIt)
{
    testimg::Image img({Pattern(0x20000, 16)});
    fake::Reset();
    // A first argument of 1 opens a DPL link, here on port 4, which the run holds until it ends.
    ASSERT_EQ(Upg_StartProgramming(1, 4, 115200, &img.view), UpgResult::Ok);
    EXPECT_EQ(Dev().open, fake::Device::Open::Dpl);
    EXPECT_EQ(RunToEnd(), 1);
    // The last traced call closes that DPL link by its port number.
    EXPECT_EQ(Dev().trace.back(), "Dpl_Close(4)");
    EXPECT_TRUE(Dev().booted);
}

}  // namespace
