// Opening and closing recorders: slots, refusals, the link steps and their undoing.
#include <gtest/gtest.h>

#include "fake_link.h"
#include "frame_log.h"
#include "linnox.h"

namespace {

using Calls = std::vector<std::string>;

// Four recorders can be open at the same time, on any ports from 0 to 32. A fifth port is refused,
// and so is a second opening of a port that already has one. Closing a recorder frees its slot for
// another port.
TEST(RecorderOpen, FourSlotsOnAnyPortsAndTheRefusals)
{
    // The fake link logs each link call it receives as a string in calls. Its result fields set
    // what each link step answers.
    FakeLink link;
    // With isOpenResult at 1 the link counts as already open, so Dlog_Open skips the open step, as
    // the "link open" case below shows.
    link.isOpenResult = 1;
    // Ports 0 and 32 are the two ends of the accepted range. Port 33 is refused in the next test.
    for (std::uint8_t port : {0, 5, 17, 32}) EXPECT_EQ(Dlog_Open(port, nullptr, 0), 1) << int(port);
    EXPECT_EQ(Dlog_Open(6, nullptr, 0), 0);  // fifth recorder
    EXPECT_EQ(Dlog_IsOpen(6), 0);
    EXPECT_EQ(Dlog_Open(5, nullptr, 0), 0);  // second opening of a port
    ASSERT_EQ(Dlog_Close(17), 1);
    // The second close returns 0 because the first close already freed the slot.
    EXPECT_EQ(Dlog_Close(17), 0);
    // This open succeeds only because closing 17 left three of the four slots in use.
    EXPECT_EQ(Dlog_Open(6, nullptr, 0), 1);  // the freed slot serves another port
    for (std::uint8_t port : {0, 5, 6, 32}) EXPECT_EQ(Dlog_IsOpen(port), 1);
}

TEST(RecorderOpen, PortsAbove32AreRefusedEverywhere)
{
    FakeLink link;
    // 33 is the first port past the range, and 255 is the largest value a uint8_t can hold, so no
    // port number wraps.
    for (std::uint8_t port : {33, 200, 255}) {
        EXPECT_EQ(Dlog_Open(port, nullptr, 0), 0);
        EXPECT_EQ(Dlog_IsOpen(port), 0);
        EXPECT_EQ(Dlog_Close(port), 0);
        EXPECT_EQ(Dlog_RegisterCallback(port, FrameLog::Callback), 0);
        EXPECT_EQ(Dlog_StoreInfo(port, 1, reinterpret_cast<const std::uint8_t *>("x")), 0);
    }
    // No link call was made, so the port check comes before every link step.
    EXPECT_TRUE(link.calls.empty());
}

TEST(RecorderOpen, FunctionsOnAPortWithoutRecorder)
{
    FakeLink link;
    // Port 3 is in range but has no recorder. Each call returns 0, the same answer as an
    // out-of-range port.
    EXPECT_EQ(Dlog_Close(3), 0);
    EXPECT_EQ(Dlog_RegisterCallback(3, FrameLog::Callback), 0);
    EXPECT_EQ(Dlog_StoreInfo(3, 1, reinterpret_cast<const std::uint8_t *>("x")), 0);
}

TEST(RecorderOpen, RegisterCallbackRefusesASecondButAcceptsNull)
{
    FakeLink link;
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    EXPECT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
    // A second callback is refused while one is set. Passing null clears it, and after that a new
    // callback is accepted.
    EXPECT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 0);
    EXPECT_EQ(Dlog_RegisterCallback(0, nullptr), 1);
    EXPECT_EQ(Dlog_RegisterCallback(0, FrameLog::Callback), 1);
}

// One row of the link table: the answers the fake link gives at each step, and what Dlog_Open must
// return and log.
struct LinkCase {
    const char *name;
    // These four feed isOpenResult, openResult, dlogRegisterResult and dlogAckResult, in that
    // order.
    int isOpen, open, reg, ack;
    int result;
    Calls calls;  // of Dlog_Open only
};

class RecorderLinkSteps : public ::testing::TestWithParam<LinkCase> {};

TEST_P(RecorderLinkSteps, OpenUndoesItsOwnStepsAndGivesTheSlotBack)
{
    const LinkCase &c = GetParam();
    FakeLink link;
    link.isOpenResult = c.isOpen;
    link.openResult = c.open;
    link.dlogRegisterResult = c.reg;
    link.dlogAckResult = c.ack;
    EXPECT_EQ(Dlog_Open(3, nullptr, 0), c.result);
    EXPECT_EQ(link.calls, c.calls);
    EXPECT_EQ(Dlog_IsOpen(3), c.result);
    // Port 3 holds no slot, so 0, 1, 2 and 4 can all open only if the failed open gave its slot
    // back.
    if (c.result == 0) {
        // The slot came back at once: four other recorders still fit.
        link.isOpenResult = 1;
        link.dlogRegisterResult = 1;
        link.dlogAckResult = 1;
        for (std::uint8_t port : {0, 1, 2, 4}) EXPECT_EQ(Dlog_Open(port, nullptr, 0), 1);
    }
}

// The rows show the undo rule. A failed open logs nothing after it. A refused register closes the
// link only if this call opened it. A refused ack unregisters first, then closes only a link this
// call opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderLinkSteps,
    ::testing::Values(
        LinkCase{"link open", 1, 1, 1, 1, 1, {"isOpen 3", "dlogRegister 3", "dlogAck 3 1"}},
        LinkCase{"link opened",
                 0,
                 1,
                 1,
                 1,
                 1,
                 {"isOpen 3", "open 3 115200", "dlogRegister 3", "dlogAck 3 1"}},
        LinkCase{"open fails", 0, 0, 1, 1, 0, {"isOpen 3", "open 3 115200"}},
        LinkCase{"register refused, link opened",
                 0,
                 1,
                 0,
                 1,
                 0,
                 {"isOpen 3", "open 3 115200", "dlogRegister 3", "close 3"}},
        LinkCase{"register refused, link was open", 1, 1, 0, 1, 0, {"isOpen 3", "dlogRegister 3"}},
        LinkCase{"ack refused, link opened",
                 0,
                 1,
                 1,
                 0,
                 0,
                 {"isOpen 3", "open 3 115200", "dlogRegister 3", "dlogAck 3 1", "dlogUnregister 3",
                  "close 3"}},
        LinkCase{"ack refused, link was open",
                 1,
                 1,
                 1,
                 0,
                 0,
                 {"isOpen 3", "dlogRegister 3", "dlogAck 3 1", "dlogUnregister 3"}}),
    [](const auto &info) {
        std::string name = info.param.name;
        // gtest accepts only letters, digits and underscores in names, so "open fails" becomes
        // "open_fails".
        for (char &ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(RecorderOpen, ClosedWhileOpeningTheLinkClosesTheLinkItOpened)
{
    FakeLink link;
    // onOpen runs during the open step. Closing the recorder there logs the ack 0 and the
    // unregister, and Dlog_Open then fails and closes the link it opened.
    link.onOpen = [](std::uint8_t port) { EXPECT_EQ(Dlog_Close(port), 1); };
    EXPECT_EQ(Dlog_Open(3, nullptr, 0), 0);
    EXPECT_EQ(link.calls,
              (Calls{"isOpen 3", "open 3 115200", "dlogAck 3 0", "dlogUnregister 3", "close 3"}));
    EXPECT_EQ(Dlog_IsOpen(3), 0);
}

TEST(RecorderOpen, CloseSwitchesTheChannelOffButLeavesTheLinkOpen)
{
    FakeLink link;
    ASSERT_EQ(Dlog_Open(3, nullptr, 0), 1);
    // Opening handed the fake link a callback. Closing must clear it.
    ASSERT_NE(link.dlogCallback, nullptr);
    link.calls.clear();
    EXPECT_EQ(Dlog_Close(3), 1);
    // Close logs no "close 3", so the link stays open.
    EXPECT_EQ(link.calls, (Calls{"dlogAck 3 0", "dlogUnregister 3"}));
    EXPECT_EQ(link.dlogCallback, nullptr);
}

TEST(RecorderOpen, LinkInputReachesTheRecorder)
{
    FakeLink link;
    FrameLog::frames.clear();
    ASSERT_EQ(Dlog_Open(7, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(7, FrameLog::Callback), 1);
    std::vector<std::uint8_t> frame = MakeFrame(0x0A0B, 47, 5, {1, 2, 3});
    // This calls the callback the link holds, as if port 7 had just received the frame.
    link.dlogCallback(7, static_cast<std::uint16_t>(frame.size()), frame.data());
    ASSERT_EQ(FrameLog::frames.size(), 1u);
    EXPECT_EQ(FrameLog::frames[0].port, 7);
    EXPECT_EQ(FrameLog::frames[0].tag, 0x0A0B);
}

TEST(RecorderOpen, NotifyZsu)
{
    FakeLink link;
    // Port 0 makes no link call and still returns 1.
    EXPECT_EQ(Dlog_NotifyZsu(0), 1);
    EXPECT_TRUE(link.calls.empty());
    for (int result : {1, 0}) {
        link.sendResult = result;
        // For any other port the result is whatever the link's send returns.
        EXPECT_EQ(Dlog_NotifyZsu(9), result);  // no recorder needed
    }
    std::vector<std::uint8_t> expected(21, 0x00);
    expected[1] = 0xA7;
    expected[2] = 0x13;
    // lastSent holds the 21-byte message from the last round, the one whose send was refused.
    EXPECT_EQ(link.lastSent, expected);
    EXPECT_EQ(link.calls.back(), "dlogSend 9 21");
}

}  // namespace
