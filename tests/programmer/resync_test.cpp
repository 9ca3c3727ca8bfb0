// Answers out of step with the commands: stale answers passed over, repeated
// answers skipped, and the commands that are safe to run twice repeated
// after a failed exchange once PING is echoed again. Both transports.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fake_lbt.h"
#include "prg.h"
#include "prg_transport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reply block as the device sends it, from its seven decoded bytes.
Bytes ReplyWire(std::uint16_t value16, std::uint32_t value32)
{
    return fake::Encode7({0, std::uint8_t(value16 >> 8), std::uint8_t(value16),
                          std::uint8_t(value32 >> 24), std::uint8_t(value32 >> 16),
                          std::uint8_t(value32 >> 8), std::uint8_t(value32)});
}

Bytes Answer(std::uint8_t code, std::uint16_t value16, std::uint32_t value32)
{
    Bytes a{code};
    const Bytes r = ReplyWire(value16, value32);
    a.insert(a.end(), r.begin(), r.end());
    return a;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::tuple<std::string, int, int, std::string>> repeats;
void RecordRepeat(const char *command, int repeat, int most, const char *reason)
{
    repeats.emplace_back(command, repeat, most, reason);
}

// A clock that runs only while the DPL transport pauses between polls.
std::uint64_t fakeNowMs = 0;
const prg::DplWaitSeam kFakeWait{[] { return fakeNowMs; },
                                 [](std::uint32_t ms) { fakeNowMs += ms; }};

class PrgResync : public ::testing::TestWithParam<bool> {
   protected:
    void SetUp() override
    {
        fake::Reset(dpl());
        prg::DplResetForTest();
        prg::SetDplWaitSeam(&kFakeWait);
        Prg_SetPort(5);
        ASSERT_EQ(Prg_SetTransport(dpl() ? 1 : 0), 1);
        Prg_ResetCounters();
        repeats.clear();
        Prg_SetRepeatSink(RecordRepeat);
    }
    void TearDown() override
    {
        Prg_SetRepeatSink(nullptr);
        prg::SetDplWaitSeam(nullptr);
    }
    bool dpl() const { return GetParam(); }
    Bytes codes() const
    {
        Bytes c;
        for (const auto &cmd : dev.commands) c.push_back(cmd.code);
        return c;
    }
    static PrgCounters Counters()
    {
        PrgCounters c{};
        Prg_GetCounters(&c);
        return c;
    }
    fake::Lbt &dev = fake::Device();
};

// The device sends an earlier answer again (its repeat after a late ACK)
// just before PING's echo: passed over, and it shows that the programmer runs.
TEST_P(PrgResync, AStaleAnswerBeforeTheEchoIsPassedOver)
{
    struct Case {
        const char *name;
        Bytes stale;
    } cases[] = {
        {"GETID answer", Answer(0x83, 4000, 0)},
        {"WRITESECT answer", Answer(0x8F, 0, 0xAAAA)},
        {"two answers", Concat({Answer(0x8C, 0, 0), Answer(0x85, 0, 0x1234)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset(dpl());
        prg::DplResetForTest();
        Prg_ResetCounters();
        dev.answers[0x80] = fake::Raw(Concat({c.stale, Bytes{0x80}}));
        EXPECT_EQ(Prg_Ping(), 1);
        EXPECT_GE(Counters().repliesSkipped, 1u);
        EXPECT_EQ(Counters().commandsRepeated, 0u);
    }
    // Stale answers and then no echo: the programmer runs but is out of step.
    fake::Reset(dpl());
    dev.answers[0x80] = fake::Raw(Answer(0x83, 4000, 0));
    EXPECT_EQ(Prg_Ping(), 0);
    EXPECT_EQ(Prg_HeardProgrammer(), 1);
}

// Its WRITEBUFF answer sent again reaches the host after the next block has
// gone out: it fails that block's checksum and equals the answer taken
// before, so it is skipped and the block's own answer taken.
TEST_P(PrgResync, ARepeatedWriteBuffAnswerIsSkipped)
{
    const Bytes a(100, 0x11), b(100, 0x22), c(100, 0x33);
    const std::uint32_t sumA = Prg_Checksum(a.data(), 100), sumB = Prg_Checksum(b.data(), 100),
                        sumC = Prg_Checksum(c.data(), 100);
    // The copy comes right after the answer it repeats, or some answers on.
    dev.answerByIndex[1] = fake::Raw(Concat({Answer(0x85, 0, sumA), Answer(0x85, 0, sumB)}));
    dev.answerByIndex[2] = fake::Raw(Concat({Answer(0x85, 0, sumA), Answer(0x85, 0, sumC)}));
    EXPECT_EQ(Prg_WriteBuff(100, 0, a.data()), 1);
    EXPECT_EQ(Prg_WriteBuff(100, 100, b.data()), 1);
    EXPECT_EQ(Prg_WriteBuff(100, 200, c.data()), 1);
    EXPECT_EQ(codes(), (Bytes{0x85, 0x85, 0x85}));
    EXPECT_EQ(Counters().repliesSkipped, 2u);
    EXPECT_EQ(Counters().commandsRepeated, 0u);
}

// A failed exchange of a command that is safe to repeat: PING until echoed,
// then the command again, each repeat told with its reason.
TEST_P(PrgResync, SafeCommandsAreRepeatedAfterPing)
{
    const Bytes data(50, 0x5A);
    struct Case {
        const char *name;
        std::uint8_t code;
        fake::Answer first;
        const char *reason;
        int (*run)(const Bytes &);
    } cases[] = {
        {"GETID silent", 0x83, fake::Silent(), "no echo",
         [](const Bytes &) { return Prg_GetId(nullptr); }},
        {"ERASESECT wrong echo", 0x8C, fake::Echo(0x8D), "wrong echo",
         [](const Bytes &) { return Prg_EraseSect(0x10000, nullptr); }},
        {"ERASESECT without reply", 0x8C, fake::NoReply(), "no reply",
         [](const Bytes &) { return Prg_EraseSect(0x10000, nullptr); }},
        {"WRITEBUFF bad checksum", 0x85, fake::Flip(4), "checksum does not match",
         [](const Bytes &d) { return Prg_WriteBuff(50, 0, d.data()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset(dpl());
        prg::DplResetForTest();
        repeats.clear();
        dev.answerByIndex[0] = c.first;
        EXPECT_EQ(c.run(data), 1);
        EXPECT_EQ(codes(), (Bytes{c.code, 0x80, c.code}));
        ASSERT_EQ(repeats.size(), 1u);
        EXPECT_EQ(std::get<1>(repeats[0]), 1);
        EXPECT_EQ(std::get<2>(repeats[0]), kPrgMostRepeats);
        EXPECT_EQ(std::get<3>(repeats[0]), c.reason);
    }
}

// A transfer given up after its repeats leaves why and what came back,
// whatever the PINGs between the repeats answered.
TEST_P(PrgResync, AGivenUpTransferTellsWhatCameBack)
{
    const Bytes data(50, 0x5A);
    const std::uint32_t sum = Prg_Checksum(data.data(), 50);
    struct Case {
        const char *name;
        fake::Answer answer;
        const char *reason;
        int echo;
        int replied;
        std::uint32_t checksum;
    } cases[] = {
        {"silent", fake::Silent(), "no echo", -1, 0, 0},
        {"wrong echo", fake::Echo(0x41), "wrong echo", 0x41, 0, 0},
        {"echo without reply", fake::NoReply(), "no reply", 0x85, 0, 0},
        {"checksum one bit off", fake::Flip(4), "checksum does not match", 0x85, 1, sum ^ 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset(dpl());
        prg::DplResetForTest();
        dev.answers[0x85] = c.answer;
        EXPECT_EQ(Prg_WriteBuff(50, 0, data.data()), 0);
        PrgFailure f;
        Prg_GetLastFailure(&f);
        EXPECT_STREQ(f.reason, c.reason);
        EXPECT_EQ(f.echo, c.echo);
        EXPECT_EQ(f.replied, c.replied);
        EXPECT_EQ(f.checksum, c.checksum);
        EXPECT_EQ(f.expectedChecksum, sum);
    }
}

TEST_P(PrgResync, RepeatsAreBoundedAndWriteSectIsNotRepeated)
{
    dev.answers[0x8C] = fake::Silent();
    int echo = -1;
    EXPECT_EQ(Prg_EraseSect(0x10000, &echo), 0);
    EXPECT_EQ(echo, 0);
    EXPECT_EQ(codes(), (Bytes{0x8C, 0x80, 0x8C, 0x80, 0x8C, 0x80, 0x8C}));
    EXPECT_EQ(Counters().commandsRepeated, unsigned(kPrgMostRepeats));

    fake::Reset(dpl());
    prg::DplResetForTest();
    dev.answers[0x8F] = fake::Silent();
    EXPECT_EQ(Prg_WriteSect(0x4000, 0, 0x10000, nullptr), 0);
    EXPECT_EQ(codes(), Bytes{0x8F});
}

// A transfer goes in pieces, each verified: only the piece that failed goes
// again, at its own offset.
TEST_P(PrgResync, OnlyTheFailedPieceGoesAgain)
{
    Bytes data(1000);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k * 7);
    dev.answerByIndex[0] = fake::Flip(1);
    EXPECT_EQ(Prg_WriteBuff(1000, 0x100, data.data()), 1);
    EXPECT_EQ(codes(), (Bytes{0x85, 0x80, 0x85, 0x85, 0x85}));
    ASSERT_EQ(dev.commands.size(), 5u);
    const std::uint32_t sizes[] = {427, 427, 146};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(dev.commands[2 + k].size, sizes[k]);
        EXPECT_EQ(dev.commands[2 + k].buffAddr, 0x100 + 427 * k);
    }
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(std::get<0>(repeats[0]), "WRITEBUFF");
}

// A programmer that never echoes PING again ends the repeats at once.
TEST_P(PrgResync, NoRepeatWhenThePingIsNotEchoed)
{
    dev.answers[0x83] = fake::Silent();
    dev.answers[0x80] = fake::Silent();
    EXPECT_EQ(Prg_GetId(nullptr), 0);
    EXPECT_EQ(codes(), (Bytes{0x83, 0x80, 0x80, 0x80}));
    EXPECT_EQ(Prg_HeardProgrammer(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, PrgResync, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dpl" : "Direct"; });

}  // namespace
