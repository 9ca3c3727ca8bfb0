/*
 * Tests the DPL framing in dpl_frame.h: cutting a message into frames, the byte-by-byte
 * FrameParser and its events, and the PieceJoiner that rebuilds messages in per-type slots. Each
 * frame is a type byte, a length code, the payload, an XOR check over the bytes before it, and the
 * end byte 03. Encode produces the frames that every other test here feeds to the parser or the
 * joiner. Table cases run a fresh parser over bytes and read time-outs, then compare the events
 * and the payloads that were reported.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "dpl_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Event = dpl::FrameParser::Event;

Bytes Message(std::size_t n)
{
    Bytes m(n);
    // The pattern i * 7 + 1 gives neighbouring bytes different values, so a shifted or dropped
    // byte fails the comparison instead of passing by chance.
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return m;
}

std::vector<Bytes> Encode(std::uint8_t type, const Bytes &msg)
{
    std::vector<Bytes> frames;
    for (std::size_t k = 0; k < dpl::FrameCount(msg.size()); ++k) {
        dpl::FrameBuffer buf;
        buf.fill(0xEE);
        std::size_t n = dpl::BuildFrame(type, msg, k, buf);
        frames.emplace_back(buf.begin(), buf.begin() + static_cast<long>(n));
        for (std::size_t i = n; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "wrote past frame";
    }
    return frames;
}

TEST(DplFrame, AbcOnUpgradeChannel)
{
    auto frames = Encode(dpl::kTypeUpgrade, {'a', 'b', 'c'});
    ASSERT_EQ(frames.size(), 1u);
    // The check byte is traced as 05 ^ 03 = 06, ^ 61 = 67, ^ 62 = 05, ^ 63 = 66, which gives 0x66
    // before the end byte 03.
    EXPECT_EQ(frames[0], (Bytes{0x05, 0x03, 0x61, 0x62, 0x63, 0x66, 0x03}));
}

// The protocol's bytes written out: the host, the simulator and the test
// peer all take them from dpl_frame.h, so a changed constant there would
// leave every exchange between them working and the real device unanswered.
TEST(DplFrame, WireBytesAreThoseOfTheProtocol)
{
    struct ChannelCase {
        const char *name;
        std::uint8_t type;  // the constant
        std::uint8_t wire;  // the byte the device sends and expects
    };
    const ChannelCase channels[] = {
        {"Dlog", dpl::kTypeDlog, 0x01},       {"Tpi", dpl::kTypeTpi, 0x02},
        {"Datafax", dpl::kTypeDatafax, 0x04}, {"Upgrade", dpl::kTypeUpgrade, 0x05},
        {"Stdio", dpl::kTypeStdio, 0x07},     {"Ip 1", dpl::kTypeIpBase + 1, 0x81},
        {"Ip 7", dpl::kTypeIpBase + 7, 0x87},
    };
    for (const ChannelCase &c : channels) {
        SCOPED_TRACE(c.name);
        // A frame starts with its channel's type byte and ends with 03.
        auto frames = Encode(c.type, {0x41});
        ASSERT_EQ(frames.size(), 1u);
        // With payload 0x41 the check is wire ^ 0x01 ^ 0x41; for Dlog that is 01 ^ 01 ^ 41 = 0x41.
        EXPECT_EQ(frames[0], (Bytes{c.wire, 0x01, 0x41, std::uint8_t(c.wire ^ 0x01 ^ 0x41), 0x03}));
        dpl::FrameParser parser;
        Event last = Event::None;
        for (std::uint8_t b : Bytes{c.wire, 0x01, 0x41, std::uint8_t(c.wire ^ 0x01 ^ 0x41), 0x03}) {
            last = parser.Feed(b);
        }
        EXPECT_EQ(last, Event::Frame);
        EXPECT_EQ(parser.type(), c.wire);
    }
    // These bytes sit next to real type values (0x00, the end byte 0x03, 0x08, 0x80, 0x88), so a
    // widened range check would accept one of them.
    for (const std::uint8_t notAType : {0x00, 0x03, 0x08, 0x80, 0x88}) {
        SCOPED_TRACE(int(notAType));
        EXPECT_FALSE(dpl::IsServiceType(notAType));
    }

    struct ControlCase {
        const char *name;
        Bytes wire;
        Event event;
    };
    const ControlCase controls[] = {
        {"ACK between frames", {0x06}, Event::Ack},
        {"NAK between frames", {0x15}, Event::Nak},
        {"a frame whose end byte is not 03", {0x05, 0x01, 0x41, 0x45, 0x04}, Event::Damaged},
    };
    for (const ControlCase &c : controls) {
        SCOPED_TRACE(c.name);
        dpl::FrameParser parser;
        Event last = Event::None;
        for (std::uint8_t b : c.wire) last = parser.Feed(b);
        EXPECT_EQ(last, c.event);
    }
}

// Length codes and frame sizes of the cut, checked frame by frame.
TEST(DplFrame, CuttingTable)
{
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> codes;
    };
    const Case cases[] = {
        {1, {1}},        {254, {254}},     {255, {255}},       {256, {0, 1}},
        {510, {0, 255}}, {511, {0, 0, 1}}, {765, {0, 0, 255}}, {65535, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        Bytes msg = Message(c.length);
        auto frames = Encode(dpl::kTypeDlog, msg);
        if (c.length == 65535) {
            ASSERT_EQ(frames.size(), 257u);
            EXPECT_EQ(frames.back()[1], 255);  // 65535 = 257 * 255: the last piece is full
            continue;
        }
        ASSERT_EQ(frames.size(), c.codes.size());
        Bytes joined;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const Bytes &f = frames[k];
            std::size_t n = dpl::PieceLength(c.codes[k]);
            // A frame's size is the payload length n plus four: type, length code, check and end
            // byte.
            ASSERT_EQ(f.size(), n + 4);
            EXPECT_EQ(f[0], dpl::kTypeDlog);
            EXPECT_EQ(f[1], c.codes[k]);
            std::uint8_t check = 0;
            // The check covers the type, the length code and the payload, which are the first n +
            // 2 bytes.
            for (std::size_t i = 0; i < n + 2; ++i) check ^= f[i];
            EXPECT_EQ(f[n + 2], check);
            EXPECT_EQ(f[n + 3], dpl::kEnd);
            joined.insert(joined.end(), f.begin() + 2, f.begin() + 2 + static_cast<long>(n));
        }
        EXPECT_EQ(joined, msg);
    }
}

TEST(DplFrame, RefusesWhatCannotBeEncoded)
{
    dpl::FrameBuffer buf;
    buf.fill(0xEE);
    Bytes big(65536, 1);
    EXPECT_EQ(dpl::FrameCount(0), 0u);
    EXPECT_EQ(dpl::BuildFrame(dpl::kTypeUpgrade, {}, 0, buf), 0u);
    EXPECT_EQ(dpl::BuildFrame(dpl::kTypeUpgrade, big, 0, buf), 0u);
    EXPECT_EQ(dpl::BuildFrame(dpl::kTypeUpgrade, Message(256), 2, buf), 0u);
    for (auto b : buf) EXPECT_EQ(b, 0xEE);
}

TEST(DplFrame, ServiceTypes)
{
    std::string accepted;
    for (int b = 0; b < 256; ++b)
        if (dpl::IsServiceType(static_cast<std::uint8_t>(b))) accepted += std::to_string(b) + ",";
    // The accepted values are 1, 2, 4, 5 and 7, plus 129 to 135, which is kTypeIpBase + 1 to + 7.
    EXPECT_EQ(accepted, "1,2,4,5,7,129,130,131,132,133,134,135,");
}

// One step of input: a byte or a read time-out.
struct Step {
    // When timeout is set the step stands for a read time-out, and byte is ignored.
    bool timeout;
    std::uint8_t byte;
};

Bytes Frame(std::uint8_t type, const Bytes &payload)
{
    return Encode(type, payload).at(0);
}

struct ParseCase {
    const char *name;
    std::vector<Step> input;
    std::vector<Event> events;    // every event other than None, in order
    std::vector<Bytes> payloads;  // payload of each Frame event
};

std::vector<Step> Bytes2Steps(const Bytes &b)
{
    std::vector<Step> s;
    for (auto x : b) s.push_back({false, x});
    return s;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Step> kTimeout{{true, 0}};

std::vector<ParseCase> ParseCases()
{
    Bytes abc{'a', 'b', 'c'};
    // The end, ACK, NAK and type bytes are placed inside a payload. The parser must count them
    // against the length code instead of reacting to their values.
    Bytes controls{0x03, 0x06, 0x15, 0x05, 0x81};
    Bytes full = Message(255);
    Bytes goodAbc = Frame(dpl::kTypeUpgrade, abc);
    Bytes badCheck = goodAbc;
    // Index 5 is the check byte 0x66, so flipping one bit leaves type, length and end intact.
    badCheck[5] ^= 0x40;
    Bytes badEnd = goodAbc;
    // Index 6 is the end byte 03, replaced here with 04.
    badEnd[6] = 0x04;
    return {
        {"intact", Bytes2Steps(goodAbc), {Event::Frame}, {abc}},
        {"control bytes as payload",
         Bytes2Steps(Frame(dpl::kTypeDlog, controls)),
         {Event::Frame},
         {controls}},
        {"full piece", Bytes2Steps(Frame(dpl::kTypeTpi, full)), {Event::Frame}, {full}},
        {"continued piece",
         Bytes2Steps(Encode(dpl::kTypeStdio, Message(300))[0]),
         {Event::Frame},
         {Message(255)}},
        {"noise ignored",
         Bytes2Steps({0x42, 0x03, 0x00, 0xFF}) + kTimeout + Bytes2Steps(goodAbc),
         {Event::Frame},
         {abc}},
        {"ack and nak between frames",
         Bytes2Steps({dpl::kAck, dpl::kNak}),
         {Event::Ack, Event::Nak},
         {}},
        {"wrong check", Bytes2Steps(badCheck), {Event::Damaged}, {}},
        {"wrong end byte", Bytes2Steps(badEnd), {Event::Damaged}, {}},
        {"stops after length byte", Bytes2Steps({0x05, 0x03}) + kTimeout, {Event::Damaged}, {}},
        {"stops in payload", Bytes2Steps({0x05, 0x03, 0x61}) + kTimeout, {Event::Damaged}, {}},
        {"stops before end byte",
         Bytes2Steps(Bytes(goodAbc.begin(), goodAbc.end() - 1)) + kTimeout,
         {Event::Damaged},
         {}},
        {"split with short pause",
         Bytes2Steps({0x05, 0x03, 0x61}) + Bytes2Steps({0x62, 0x63, 0x66, 0x03}),
         {Event::Frame},
         {abc}},
        {"resynchronises after damage",
         Bytes2Steps(badCheck) + Bytes2Steps(goodAbc),
         {Event::Damaged, Event::Frame},
         {abc}},
        {"idle time-outs are quiet",
         kTimeout + kTimeout + Bytes2Steps(goodAbc),
         {Event::Frame},
         {abc}},
    };
}

TEST(DplFrameParser, Table)
{
    for (const auto &c : ParseCases()) {
        SCOPED_TRACE(c.name);
        dpl::FrameParser p;
        std::vector<Event> events;
        std::vector<Bytes> payloads;
        for (const Step &s : c.input) {
            Event e = s.timeout ? p.Timeout() : p.Feed(s.byte);
            if (e == Event::None) continue;
            events.push_back(e);
            if (e == Event::Frame) payloads.emplace_back(p.payload().begin(), p.payload().end());
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(payloads, c.payloads);
        // Every case must leave the parser Idle. Damage or a time-out may not leave it stuck
        // part-way through a frame.
        EXPECT_EQ(p.state(), dpl::FrameParser::State::Idle);
    }
}

TEST(DplFrameParser, ReportsTypeAndLengthCode)
{
    dpl::FrameParser p;
    Event last = Event::None;
    // 0x83 is kTypeIpBase + 3. frames[1] of a 256-byte message holds the single last byte with
    // code 1, so isLastPiece is true.
    const auto frames = Encode(0x83, Message(256));
    for (auto b : frames[1]) last = p.Feed(b);
    ASSERT_EQ(last, Event::Frame);
    EXPECT_EQ(p.type(), 0x83);
    EXPECT_EQ(p.lengthCode(), 1);
    EXPECT_TRUE(p.isLastPiece());
}

// Places each frame of each message in order and returns what a slot would
// hold for every completed message.
std::vector<Bytes> Join(const std::vector<std::pair<std::uint8_t, Bytes>> &messages)
{
    dpl::PieceJoiner joiner;
    // There is one slot per possible type byte, indexed by f[0], each kSlotBytes long, so pieces
    // of different types land in separate slots.
    std::vector<Bytes> slots(256, Bytes(dpl::kSlotBytes));
    std::vector<Bytes> out;
    for (const auto &[type, msg] : messages) {
        for (const Bytes &f : Encode(type, msg)) {
            std::size_t n = dpl::PieceLength(f[1]);
            auto place = joiner.Place(f[0], f[1]);
            // length is the message's size so far including this piece. For the second frame of
            // 510 bytes, offset 255 plus n 255 gives 510.
            EXPECT_EQ(place.length, place.offset + n);
            // An overlong piece is not copied, so it can neither overrun the slot nor produce a
            // message.
            if (place.overlong) continue;
            std::copy(f.begin() + 2, f.begin() + 2 + static_cast<long>(n),
                      slots[f[0]].begin() + static_cast<long>(place.offset));
            if (place.completesMessage)
                out.emplace_back(slots[f[0]].begin(),
                                 slots[f[0]].begin() + static_cast<long>(place.length));
        }
    }
    return out;
}

TEST(DplPieceJoiner, JoiningRule)
{
    Bytes m510 = Message(510), m765 = Message(765), m300 = Message(300);
    EXPECT_EQ(Join({{dpl::kTypeUpgrade, m510}}), std::vector<Bytes>{m510});
    EXPECT_EQ(Join({{dpl::kTypeUpgrade, m300}}), std::vector<Bytes>{m300});
    // Three pieces or more do not fit a slot: the message is dropped whole,
    // and the next message is joined as usual.
    for (std::size_t n : {511, 765, 1000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Join({{dpl::kTypeUpgrade, Message(n)}, {dpl::kTypeUpgrade, m300}}),
                  std::vector<Bytes>{m300});
    }

    // A last piece of another type is delivered alone.
    dpl::PieceJoiner j;
    // Code 0 starts a Dlog message that still expects more pieces, leaving 255 bytes pending.
    j.Place(dpl::kTypeDlog, 0);
    auto p = j.Place(dpl::kTypeTpi, 10);
    EXPECT_EQ(p.offset, 0u);
    EXPECT_EQ(p.length, 10u);
    EXPECT_TRUE(p.completesMessage);
    EXPECT_FALSE(j.pending());
    // ...and the pending Dlog bytes no longer join the next Dlog piece.
    EXPECT_EQ(j.Place(dpl::kTypeDlog, 5).offset, 0u);
}

}  // namespace
