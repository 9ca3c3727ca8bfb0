// Log files of the recorder: contents, names in UTC, rotation, info record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fake_link.h"
#include "frame_log.h"
#include "linnox.h"
#include "log_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests drive port 0 through the fake link's clock. Pattern gives a full path in the scratch
// directory, Contents reads a file back, and Input feeds bytes to the recorder as if they came
// from the link.
class RecorderFileBase : public ::testing::Test {
   protected:
    std::string Pattern(const char *name) const { return (dir_.Path() / name).string(); }
    Bytes Contents(const char *name) const { return ReadFile(dir_.Path() / name); }
    void Input(Bytes bytes)
    {
        Dlog_InputData(0, static_cast<std::uint16_t>(bytes.size()), bytes.data());
    }
    FakeLink link_;
    testsupport::ScratchDir dir_{"dlog-test"};
};

class RecorderFile : public RecorderFileBase {};

TEST_F(RecorderFile, InputsAreRecordedUnchangedWhileFramesAreCut)
{
    // Period 0. The name comes from the fake link's clock at opening.
    ASSERT_EQ(Dlog_Open(0, Pattern("dlog-%Y%m%d-%H%M%S.bin").c_str(), 0), 1);
    FrameLog::frames.clear();
    ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    // A 42-byte frame, 12 header bytes plus 30 payload bytes. It is split after byte 20, so the
    // callback can fire only once both halves are in. The two garbage bytes before it are written
    // to the file but produce no frame.
    const Bytes frame = MakeFrame(0x0203, 47, 5, Bytes(30, 0x5A));
    const Bytes first = {0xEE, 0xEE};  // garbage is recorded too
    Input(first);
    Input(Bytes(frame.begin(), frame.begin() + 20));
    Input({});  // length 0 changes nothing
    Input(Bytes(frame.begin() + 20, frame.end()));
    EXPECT_EQ(FrameLog::frames.size(), 1u);
    ASSERT_EQ(Dlog_Close(0), 1);

    // Named from the opening time in UTC; no info record without rotation.
    ASSERT_EQ(dir_.FileNames(), std::vector<std::string>{"dlog-20231114-221320.bin"});
    Bytes expected = first;
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(Contents("dlog-20231114-221320.bin"), expected);
}

TEST_F(RecorderFile, NoPatternGivesNoFileButFrames)
{
    // Null and empty patterns both record no file. Frames are still cut and delivered, and the 500
    // s between inputs, well past period 60, creates nothing.
    for (const char *pattern : {static_cast<const char *>(nullptr), ""}) {
        ASSERT_EQ(Dlog_Open(0, pattern, 60), 1);
        FrameLog::frames.clear();
        ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
        Input(MakeFrame(9, 1, 1, {}));
        link_.clock += 500;
        Input(MakeFrame(10, 1, 1, {}));
        EXPECT_EQ(FrameLog::frames.size(), 2u);
        ASSERT_EQ(Dlog_Close(0), 1);
    }
    EXPECT_TRUE(dir_.FileNames().empty());
}

TEST_F(RecorderFile, PeriodZeroKeepsOneFileAndWritesNoInfo)
{
    // With period 0 the clock moves 100000 s but the file never changes. The stored info is never
    // written, because it goes only at the start of a rotated file.
    ASSERT_EQ(Dlog_Open(0, Pattern("one-%H%M%S").c_str(), 0), 1);
    const Bytes info = {'h', 'i'};
    ASSERT_NE(Dlog_StoreInfo(0, 2, info.data()), 0);
    Input({1, 2, 3});
    link_.clock += 100000;
    Input({4, 5});
    ASSERT_EQ(Dlog_Close(0), 1);
    ASSERT_EQ(dir_.FileNames(), std::vector<std::string>{"one-221320"});
    EXPECT_EQ(Contents("one-221320"), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(RecorderFile, RotationOpensTheNextPeriodsFileWithTheInfoRecord)
{
    // Period 60: 59 s after opening is still the first period, and 61 s is the second. The second
    // file is named for its period start, opening + 60 s, which gives 221420 rather than the
    // current 221421. It begins with the info record before the input.
    ASSERT_EQ(Dlog_Open(0, Pattern("r-%H%M%S").c_str(), 60), 1);
    const Bytes info = {'L', 'B', 'T', ' ', '1'};
    ASSERT_NE(Dlog_StoreInfo(0, static_cast<std::uint16_t>(info.size()), info.data()), 0);
    Input({0xA1});
    link_.clock += 59;
    Input({0xA2});  // still the first period
    link_.clock += 2;
    Input({0xB1});  // 61 s after opening
    // The first file's contents are read before Dlog_Close, so they must already be written at the
    // time of the rotation.
    Bytes opened = Contents("r-221320");
    EXPECT_EQ(opened, (Bytes{0xA1, 0xA2}));
    ASSERT_EQ(Dlog_Close(0), 1);

    ASSERT_EQ(dir_.FileNames(), (std::vector<std::string>{"r-221320", "r-221420"}));
    Bytes expected = dlogtest::InfoRecord(info);
    expected.push_back(0xB1);
    EXPECT_EQ(Contents("r-221420"), expected);
}

TEST_F(RecorderFile, SilenceOverSeveralPeriodsGivesOneFilePerPeriod)
{
    ASSERT_EQ(Dlog_Open(0, Pattern("s-%H%M%S").c_str(), 60), 1);
    const Bytes info = {'x'};
    ASSERT_NE(Dlog_StoreInfo(0, 1, info.data()), 0);
    // After 210 s of silence the input at 3.5 periods creates one file per elapsed period. The
    // first stays empty, and each later one starts with the info record.
    link_.clock += 3 * 60 + 30;
    Input({0x77});
    ASSERT_EQ(dir_.FileNames(),
              (std::vector<std::string>{"s-221320", "s-221420", "s-221520", "s-221620"}));
    EXPECT_TRUE(Contents("s-221320").empty());
    EXPECT_EQ(Contents("s-221420"), dlogtest::InfoRecord(info));
    EXPECT_EQ(Contents("s-221520"), dlogtest::InfoRecord(info));
    // Close runs the rotation once more: still in the fourth period.
    ASSERT_EQ(Dlog_Close(0), 1);
    Bytes last = dlogtest::InfoRecord(info);
    last.push_back(0x77);
    EXPECT_EQ(Contents("s-221620"), last);
    EXPECT_EQ(dir_.FileNames().size(), 4u);
}

TEST_F(RecorderFile, CloseRotatesOnceMore)
{
    ASSERT_EQ(Dlog_Open(0, Pattern("c-%H%M%S").c_str(), 60), 1);
    // Exactly 60 s already belongs to the next period, so Close creates the second file.
    link_.clock += 60;
    ASSERT_EQ(Dlog_Close(0), 1);
    EXPECT_EQ(dir_.FileNames(), (std::vector<std::string>{"c-221320", "c-221420"}));
}

TEST_F(RecorderFile, StoreInfoKeeps2047BytesAndAZero)
{
    // 3000 bytes stored: 2047 are kept plus a zero, a 2048-byte payload. The record is 2070 bytes:
    // an 18-byte header, 2048 payload bytes and 4 trailing bytes, with 0xFF checked at 2066 and
    // 2069. Its little-endian length 2048 = 0x0800 reads 00 08 at offsets 8 and 9.
    ASSERT_EQ(Dlog_Open(0, Pattern("i-%H%M%S").c_str(), 60), 1);
    Bytes text(3000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>('a' + i % 26);
    text[10] = 0;  // a zero inside stays in place
    EXPECT_NE(Dlog_StoreInfo(0, 3000, text.data()), 0);
    link_.clock += 60;
    Input({});
    ASSERT_EQ(Dlog_Close(0), 1);
    const Bytes record = Contents("i-221420");
    ASSERT_EQ(record.size(), 2070u);
    EXPECT_EQ(record[8], 0x00);  // 2048 little-endian
    EXPECT_EQ(record[9], 0x08);
    EXPECT_EQ(Bytes(record.begin() + 18, record.begin() + 18 + 2047),
              Bytes(text.begin(), text.begin() + 2047));
    EXPECT_EQ(record[18 + 2047], 0x00);
    EXPECT_EQ(record[2066], 0xFF);
    EXPECT_EQ(record[2069], 0xFF);
}

// A pattern of at most 127 characters whose every "%Y" becomes 4 characters,
// so that the name comes out longer than 127.
std::string YearsPattern(const std::string &dirPart)
{
    // Each "%Y" is two characters in the pattern but four in the name. With a 30-character
    // directory part, 48 "%Y" give a 126-character pattern and a 222-character name.
    std::string pattern = dirPart;
    while (pattern.size() + 2 <= 127) pattern += "%Y";
    return pattern;
}

// A recorder asked for files that cannot create the first one would record
// nothing: Dlog_Open fails, leaves no recorder and writes nothing anywhere.
TEST_F(RecorderFile, FirstFileThatCannotBeCreatedFailsTheOpening)
{
    // The directory part must stay under 100 characters so the over-127 case fits: (153 - size -
    // 4) 'p' plus ".log" makes 153 characters whatever the size.
    const std::string dirPart = dir_.Path().string() + "/";
    ASSERT_LT(dirPart.size(), 100u);
    // sub-2213 is the name "sub-%H%M" yields, so it collides with a directory. l-221320 is a
    // symbolic link to target under the name "l-%H%M%S" yields, and target must still read "keep"
    // afterwards.
    std::filesystem::create_directory(dir_.Path() / "sub-2213");
    {
        std::ofstream out(dir_.Path() / "target");
        out << "keep";
    }
    std::filesystem::create_symlink(dir_.Path() / "target", dir_.Path() / "l-221320");
    // Every case is opened with period 0, so only the first file is attempted.
    const struct {
        const char *name;
        std::string pattern;
    } cases[] = {
        {"missing directory", Pattern("missing-dir/f-%H")},
        {"symbolic link", Pattern("l-%H%M%S")},
        {"a directory", Pattern("sub-%H%M")},
        {"pattern over 127 characters",
         dirPart + std::string(153 - dirPart.size() - 4, 'p') + ".log"},
        {"name over 127 characters", YearsPattern(dirPart)},
    };
    const std::vector<std::string> before = dir_.FileNames();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dlog_Open(0, c.pattern.c_str(), 0), 0);
        EXPECT_EQ(Dlog_IsOpen(0), 0);
    }
    // No case may leave a file or remove one.
    EXPECT_EQ(dir_.FileNames(), before);
    EXPECT_EQ(Contents("target"), (Bytes{'k', 'e', 'e', 'p'}));

    // The same on a live port: the link steps are undone.
    const std::string missing = Pattern("missing-dir/f-%H");
    // The expected trace is open, register and acknowledge 1, then the undo in reverse order:
    // acknowledge 0, unregister, close.
    EXPECT_EQ(Dlog_Open(3, missing.c_str(), 0), 0);
    EXPECT_EQ(link_.calls, (std::vector<std::string>{"isOpen 3", "open 3 115200", "dlogRegister 3",
                                                     "dlogAck 3 1", "dlogAck 3 0",
                                                     "dlogUnregister 3", "close 3"}));
}

TEST_F(RecorderFile, PatternOf127CharactersIsKeptWhole)
{
    const std::string dirPart = dir_.Path().string() + "/";
    // The pattern is exactly 127 characters with no conversions, so the file name is its last part
    // unchanged.
    const std::string name = std::string(127 - dirPart.size(), 'p');
    ASSERT_EQ(Dlog_Open(0, (dirPart + name).c_str(), 0), 1);
    ASSERT_EQ(Dlog_Close(0), 1);
    EXPECT_EQ(dir_.FileNames(), std::vector<std::string>{name});
}

// Files that fail after the opening are counted where the program can read
// them; the recorder goes on with the next period's file.
TEST_F(RecorderFile, LaterFileFailuresAreCounted)
{
    // The 99 makes a written value visible. With no recorder the call returns 0.
    std::uint32_t failures = 99;
    EXPECT_EQ(Dlog_GetFileFailures(0, &failures), 0) << "no recorder";
    ASSERT_EQ(Dlog_Open(0, Pattern("r-%H%M%S").c_str(), 1), 1);
    ASSERT_EQ(Dlog_GetFileFailures(0, &failures), 1);
    EXPECT_EQ(failures, 0u);
    // Period 1 s. A directory holds the next second's name, so that file fails and is counted
    // once. The second after it opens normally, the count stays 1, and the file holds only the
    // byte 2.
    std::filesystem::create_directory(dir_.Path() / "r-221321");  // the next period's name
    link_.clock += 1;
    Input({1});
    ASSERT_EQ(Dlog_GetFileFailures(0, &failures), 1);
    EXPECT_EQ(failures, 1u);
    link_.clock += 1;
    Input({2});
    ASSERT_EQ(Dlog_GetFileFailures(0, &failures), 1);
    EXPECT_EQ(failures, 1u);
    ASSERT_EQ(Dlog_Close(0), 1);
    EXPECT_EQ(Contents("r-221322"), Bytes{2});
}

class RecorderFileKeeps : public RecorderFileBase {};

// A pattern coarser than the period names the same file again: it is kept
// open and written on, never emptied.
TEST_F(RecorderFileKeeps, PatternCoarserThanThePeriodKeepsWritingOneFile)
{
    // The name has minute resolution but the period is 1 s, so all eight periods name the same
    // file. It is kept open and appended to, and with no info stored it holds exactly the 16 input
    // bytes.
    ASSERT_EQ(Dlog_Open(0, Pattern("c-%Y%m%d-%H%M.bin").c_str(), 1), 1);
    Bytes all;
    for (std::uint8_t i = 1; i <= 8; ++i) {
        Input({i, i});
        all.insert(all.end(), {i, i});
        link_.clock += 1;
    }
    ASSERT_EQ(Dlog_Close(0), 1);
    ASSERT_EQ(dir_.FileNames(), std::vector<std::string>{"c-20231114-2213.bin"});
    EXPECT_EQ(Contents("c-20231114-2213.bin"), all);
}

TEST_F(RecorderFileKeeps, ReopeningAnExistingNameAppends)
{
    // The second opening of a-2213 appends to the existing file rather than emptying it.
    for (std::uint8_t round : {1, 2}) {
        ASSERT_EQ(Dlog_Open(0, Pattern("a-%H%M").c_str(), 0), 1);
        Input({round, round});
        ASSERT_EQ(Dlog_Close(0), 1);
    }
    EXPECT_EQ(Contents("a-2213"), (Bytes{1, 1, 2, 2}));
}

TEST_F(RecorderFileKeeps, FilesAreCreated0640LessTheUmask)
{
    // The mode is 0640 with the umask bits cleared: 022 clears nothing from 0640, while 077 leaves
    // 0600. The umask is shown in decimal in the name, so 022 gives "m-18-22".
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{0, 0640}, {022, 0640}, {077, 0600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.umask);
        const mode_t saved = ::umask(c.umask);
        const std::string name = "m-" + std::to_string(c.umask) + "-%H";
        ASSERT_EQ(Dlog_Open(0, Pattern(name.c_str()).c_str(), 0), 1);
        ASSERT_EQ(Dlog_Close(0), 1);
        ::umask(saved);
        struct stat info {};
        ASSERT_EQ(::stat((dir_.Path() / ("m-" + std::to_string(c.umask) + "-22")).c_str(), &info),
                  0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
}

// A wall clock stepped far forward opens one file for the current period,
// not one for every period it skipped; real silence still gives one file per
// period (SilenceOverSeveralPeriodsGivesOneFilePerPeriod).
TEST_F(RecorderFileKeeps, ClockStepForwardOpensOneFileForTheCurrentPeriod)
{
    // Period 1 s. The clock jumps 5000 s, and 221320 plus 1 h 23 min 20 s is 233640. Only that
    // file is opened for the jump, then 233641 one second later, with no files for the skipped
    // periods.
    ASSERT_EQ(Dlog_Open(0, Pattern("k-%Y%m%d-%H%M%S").c_str(), 1), 1);
    Input({1});
    link_.clock += 5000;
    link_.clockStep += 5000;
    Input({2});
    link_.clock += 1;  // then time runs on as usual
    Input({3});
    ASSERT_EQ(Dlog_Close(0), 1);
    EXPECT_EQ(dir_.FileNames(), (std::vector<std::string>{"k-20231114-221320", "k-20231114-233640",
                                                          "k-20231114-233641"}));
    EXPECT_EQ(Contents("k-20231114-233640"), Bytes{2});
}

}  // namespace
