// Cutting the log stream into frames on the offline port 0.
#include <gtest/gtest.h>

#include <numeric>

#include "fake_link.h"
#include "frame_log.h"
#include "linnox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Cat joins the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Payload counts up from seed in uint8_t, so it wraps. For example, Payload(3, 254) is 254, 255,
// 0.
Bytes Payload(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    std::iota(b.begin(), b.end(), seed);
    return b;
}

struct ParseCase {
    const char *name;
    Bytes stream;
    // An empty tags vector means no frame may be handed on.
    std::vector<int> tags;  // tags of the frames expected, in order
};

std::vector<ParseCase> Cases()
{
    const Bytes a = MakeFrame(0x0102, 47, 5, Payload(7, 1));
    const Bytes b = MakeFrame(0xBEEF, 48, 0x20, Payload(300, 9));
    // With an empty payload the whole frame is the 18-byte header, the shortest frame the parser
    // must take.
    const Bytes bare = MakeFrame(0x0018, 1, 2, {});  // exactly 18 bytes
    Bytes oversize = MakeFrame(0x0666, 1, 1, {});
    // The length sits at offsets 8 and 9, high byte first. That makes 0x0801 here, one past the
    // largest payload of 2048, so the parser must skip this frame and still find a after it.
    oversize[8] = 0x08;  // length 2049
    oversize[9] = 0x01;
    // The payload starts with the same four bytes that start every frame. The parser must not
    // restart inside a frame whose length it has already read.
    const Bytes withSync = MakeFrame(0x0007, 2, 3, {0x12, 0x34, 0x56, 0x78, 0x00, 0x01});
    const Bytes largest = MakeFrame(0x0800, 3, 4, Payload(2048, 0));
    // This is a with its last byte cut off, so the frame stays pending and nothing is handed on.
    const Bytes truncated(a.begin(), a.end() - 1);
    return {
        {"two frames", Cat({a, b}), {0x0102, 0xBEEF}},
        {"frame of exactly 18 bytes", bare, {0x0018}},
        {"last frame of the stream", Cat({b, a}), {0xBEEF, 0x0102}},
        {"garbage before a frame", Cat({Bytes{0x00, 0x12, 0x34, 0x56, 0x99, 0xFF}, a}), {0x0102}},
        {"padding between frames", Cat({a, Bytes(4, 0xFF), b, Bytes(2, 0xFF)}), {0x0102, 0xBEEF}},
        {"length above 2048 skipped", Cat({oversize, a}), {0x0102}},
        {"sync word inside a payload", Cat({withSync, a}), {0x0007, 0x0102}},
        {"largest payload", Cat({largest, bare}), {0x0800, 0x0018}},
        {"truncated frame waits", truncated, {}},
    };
}

// The parameter is an index into Cases(), which each test builds again.
class RecorderParse : public ::testing::TestWithParam<std::size_t> {
   protected:
    void SetUp() override
    {
        FrameLog::frames.clear();
        ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
        ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    }
    // Feed passes the stream in pieces of chunk bytes, with a shorter last piece. For example, 20
    // bytes in chunks of 7 go in as 7, 7 and 6.
    void Feed(const Bytes &stream, std::size_t chunk)
    {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            Bytes piece(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(std::min(stream.size(), at + chunk)));
            Dlog_InputData(0, static_cast<std::uint16_t>(piece.size()), piece.data());
        }
    }
    // As a member, the fake link is built before SetUp runs, so the Dlog_Open calls in SetUp
    // already reach it.
    FakeLink link_;
};

TEST_P(RecorderParse, SameFramesWhateverTheInputSizes)
{
    const ParseCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // Feeding the whole stream at once, then one byte at a time, then in pieces of 7 and 510 bytes
    // must give the same frames each time.
    for (std::size_t chunk : {c.stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{510}}) {
        SCOPED_TRACE(chunk);
        FrameLog::frames.clear();
        Feed(c.stream, chunk);
        std::vector<int> tags;
        for (const SeenFrame &f : FrameLog::frames) {
            tags.push_back(f.tag);
            EXPECT_EQ(f.port, 0);
            // The message handed on is the one inside the stream.
            const Bytes &m = f.message;
            // Each message must appear as one run of bytes inside the stream. Per the split-frame
            // test below, a message is its frame without the first 6 bytes.
            auto at = std::search(c.stream.begin(), c.stream.end(), m.begin(), m.end());
            EXPECT_NE(at, c.stream.end());
        }
        EXPECT_EQ(tags, c.tags);
        // Reset the pending bytes between chunkings.
        ASSERT_EQ(Dlog_Close(0), 1);
        ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
        ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, RecorderParse, ::testing::Range<std::size_t>(0, Cases().size()));

TEST(RecorderInput, SplitFrameIsHandedOnWhenTheSecondInputCompletesIt)
{
    FakeLink link;
    FrameLog::frames.clear();
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    Bytes frame = MakeFrame(0x4242, 47, 1, Payload(40, 3));
    // 25 bytes cover the 18-byte header and 7 of the 40 payload bytes of a 58-byte frame. Nothing
    // is complete yet.
    Dlog_InputData(0, 25, frame.data());
    EXPECT_TRUE(FrameLog::frames.empty());
    Dlog_InputData(0, static_cast<std::uint16_t>(frame.size() - 25), frame.data() + 25);
    ASSERT_EQ(FrameLog::frames.size(), 1u);
    // The message is the frame from offset 6 to its end.
    EXPECT_EQ(FrameLog::frames[0].message, Bytes(frame.begin() + 6, frame.end()));
}

TEST(RecorderInput, InputLargerThanTheReassemblyBufferIsTakenInPieces)
{
    FakeLink link;
    FrameLog::frames.clear();
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    Bytes stream;
    for (int i = 0; i < 40; ++i) {
        // Each frame is 18 + 1500 = 1518 bytes, so the 40 frames come to 60720 bytes.
        const Bytes f = MakeFrame(static_cast<std::uint16_t>(i), 1, 1, Payload(1500, 0));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // The input must be longer than six times 9260 bytes and still fit the uint16_t count passed
    // to Dlog_InputData.
    ASSERT_GT(stream.size(), 9260u * 6);
    ASSERT_LT(stream.size(), 65536u);
    Dlog_InputData(0, static_cast<std::uint16_t>(stream.size()), stream.data());
    ASSERT_EQ(FrameLog::frames.size(), 40u);
    // All 40 frames arrive in order, and none is lost at the points where the input is taken in
    // pieces.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(FrameLog::frames[static_cast<std::size_t>(i)].tag, i);
}

TEST(RecorderInput, FramesAreConsumedWithoutCallbackAndNoInputWithoutRecorder)
{
    FakeLink link;
    FrameLog::frames.clear();
    Bytes a = MakeFrame(1, 1, 1, {});
    Dlog_InputData(0, static_cast<std::uint16_t>(a.size()), a.data());  // no recorder: ignored
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    // The frame is used up here even though no callback is set. Afterwards only b reaches the
    // callback, and a is never handed on late.
    Dlog_InputData(0, static_cast<std::uint16_t>(a.size()), a.data());  // consumed, no callback
    ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    Bytes b = MakeFrame(2, 1, 1, {});
    Dlog_InputData(0, static_cast<std::uint16_t>(b.size()), b.data());
    ASSERT_EQ(FrameLog::frames.size(), 1u);
    EXPECT_EQ(FrameLog::frames[0].tag, 2);
}

}  // namespace

namespace {

// The info record is written with its length little-endian (Vardell layout);
// reading a recorded file back must take it as written and lose nothing after
// it. The callback sees its length big-endian, like every other frame's.
TEST(RecorderInput, RecordedFileWithTheInfoRecordReadsBackWhole)
{
    FakeLink link;
    testsupport::ScratchDir dir{"dlog-test"};
    const std::string pattern = (dir.Path() / "info-%H%M%S").string();
    ASSERT_EQ(Dlog_Open(0, pattern.c_str(), 60), 1);
    const std::string text = "v1.2";
    ASSERT_NE(Dlog_StoreInfo(0, static_cast<std::uint16_t>(text.size()),
                             reinterpret_cast<const std::uint8_t *>(text.data())),
              0);
    // Moving the fake clock on by the file period starts a second file, named from the pattern at
    // the new time.
    link.clock += 60;  // the next file starts with the info record
    Bytes stream;
    for (int i = 0; i < 40; ++i) {
        const Bytes f = MakeFrame(static_cast<std::uint16_t>(i + 1), 1, 1, Payload(30, 0));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    Dlog_InputData(0, static_cast<std::uint16_t>(stream.size()), stream.data());
    ASSERT_EQ(Dlog_Close(0), 1);

    Bytes recorded = ReadFile(dir.Path() / "info-221420");
    ASSERT_EQ(recorded.size(), 24 + stream.size());  // 18 + 5, padded to 24
    FrameLog::frames.clear();
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    Dlog_InputData(0, static_cast<std::uint16_t>(recorded.size()), recorded.data());
    // The 41 frames are the info record followed by the 40 frames fed in.
    ASSERT_EQ(FrameLog::frames.size(), 41u);
    EXPECT_EQ(FrameLog::frames[0].tag, 0);
    // The info record's message ends with the four bytes of text and one zero byte.
    const Bytes info = {0x2F, 0x05, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 'v', '1', '.', '2', 0};
    EXPECT_EQ(FrameLog::frames[0].message, info);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(FrameLog::frames[i + 1u].tag, i + 1);
}

// A device frame of the same interface and primitive in the device's own
// layout keeps its big-endian length once the bytes after it show that it is
// no info record. (Read little-endian, its length would be 0x0700.)
TEST(RecorderInput, DeviceInfoFrameKeepsItsBigEndianLength)
{
    FakeLink link;
    FrameLog::frames.clear();
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    // This frame starts with the same interface and primitive bytes as the info record in the test
    // above.
    Bytes stream = dlogtest::LogFrame(0, 0x2F, 0x05, Payload(7, 1));
    for (std::uint16_t tag = 1; tag <= 4; ++tag) {
        const Bytes next = MakeFrame(tag, 1, 1, Payload(500, 0));
        stream.insert(stream.end(), next.begin(), next.end());
    }
    Dlog_InputData(0, static_cast<std::uint16_t>(stream.size()), stream.data());
    ASSERT_EQ(FrameLog::frames.size(), 5u);
    // The header is 18 bytes and 6 of them are dropped, which leaves 12 before the 7 payload
    // bytes.
    EXPECT_EQ(FrameLog::frames[0].message.size(), 12u + 7u);
    // The four 518-byte frames after it are still found, so its length was read as 7.
    EXPECT_EQ(FrameLog::frames[4].tag, 4);
}

}  // namespace

namespace {

// gFedTags holds the tags in the order the callback saw them.
std::vector<int> gFedTags;

// Each frame below tag 5 makes its callback feed the next frame to its own
// port, as a program replaying a log through its own recorder would.
void FeedNext(int port, int tag, std::uint8_t *)
{
    gFedTags.push_back(tag);
    // Stopping at tag 5 ends the chain after frames 1 to 5 have been fed.
    if (tag >= 5) return;
    Bytes next = MakeFrame(static_cast<std::uint16_t>(tag + 1), 1, 1, Payload(20, 0));
    Dlog_InputData(static_cast<std::uint8_t>(port), static_cast<std::uint16_t>(next.size()),
                   next.data());
}

TEST(RecorderInput, FrameCallbackFeedingItsOwnPortLosesAndRepeatsNothing)
{
    FakeLink link;
    testsupport::ScratchDir dir{"dlog-test"};
    gFedTags.clear();
    const std::string pattern = (dir.Path() / "feed-%H%M%S").string();
    ASSERT_EQ(Dlog_Open(0, pattern.c_str(), 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, FeedNext), 1);
    // Two frames in one input: the fed frames come after the second one.
    Bytes input = MakeFrame(0, 1, 1, Payload(20, 0));
    const Bytes other = MakeFrame(100, 1, 1, Payload(20, 0));
    input.insert(input.end(), other.begin(), other.end());
    Dlog_InputData(0, static_cast<std::uint16_t>(input.size()), input.data());
    ASSERT_EQ(Dlog_Close(0), 1);
    // Frames fed from inside a callback come after the rest of the input being handled. Frame 1
    // was fed while frame 0 was handed on, yet it follows frame 100.
    EXPECT_EQ(gFedTags, (std::vector<int>{0, 100, 1, 2, 3, 4, 5}));
    Bytes expected = input;
    for (std::uint16_t tag = 1; tag <= 5; ++tag) {
        const Bytes f = MakeFrame(tag, 1, 1, Payload(20, 0));
        expected.insert(expected.end(), f.begin(), f.end());
    }
    // The file holds each frame once, in the order the callback saw them.
    EXPECT_EQ(ReadFile(dir.Path() / "feed-221320"), expected);
}

}  // namespace
