// Message filter: dispatch order, registration refusals, ties to the recorder.
#include <gtest/gtest.h>

#include <string>

#include "fake_link.h"
#include "linnox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Trace of callback calls, in order, shared by all tests in this file.
std::vector<std::string> gCalls;

// Writes "Kind interface primitive tag first-payload-byte". For example, Record<'A'> for interface
// 47, primitive 5, tag 0x1234 and payload 0x5E gives "A 47 5 4660 94". Byte 12 shows the message
// arrived with its payload in place.
template <char Kind>
void Record(int iface, int prim, int tag, std::uint8_t *message)
{
    gCalls.push_back(std::string(1, Kind) + " " + std::to_string(iface) + " " +
                     std::to_string(prim) + " " + std::to_string(tag) + " " +
                     std::to_string(message[12]));
}

class OsmsgFilter : public ::testing::Test {
   protected:
    // Every test starts with the filter open on port 0, the offline port, where no recorder is
    // opened.
    void SetUp() override
    {
        gCalls.clear();
        ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
    }
    // Builds a 13-byte message: interface and primitive in bytes 0 and 1, big-endian length 1 in
    // bytes 2 and 3, zeros up to byte 12, then the payload byte. The default tag 0x1234 shows up
    // as 4660 in traces.
    void Dispatch(int iface, int prim, int tag = 0x1234)
    {
        Bytes message = {static_cast<std::uint8_t>(iface), static_cast<std::uint8_t>(prim), 0, 1};
        message.resize(12, 0);
        message.push_back(0x5E);  // payload byte, shows the message is passed untouched
        Osmsg_Filter(0, tag, message.data());
    }
    FakeLink link_;
};

// Registration runs primitive, interface, all, but the call order is all-messages, then interface,
// then primitive. The names given resolve to interface 47 and primitive 5.
TEST_F(OsmsgFilter, OneMessageReachesAllThenInterfaceThenPrimitive)
{
    ASSERT_EQ(Osmsg_RegisterPrim(0, "OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID", Record<'P'>), 1);
    ASSERT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'I'>), 1);
    ASSERT_EQ(Osmsg_RegisterAllMsgs(0, Record<'A'>), 1);
    Dispatch(47, 5);
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"A 47 5 4660 94", "I 47 5 4660 94", "P 47 5 4660 94"}));
}

struct DispatchCase {
    int iface;
    int prim;
    std::vector<std::string> calls;
};

class OsmsgDispatch : public OsmsgFilter, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(OsmsgDispatch, WhoIsCalled)
{
    ASSERT_EQ(Osmsg_RegisterAllMsgs(0, Record<'A'>), 1);
    ASSERT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'I'>), 1);
    ASSERT_EQ(Osmsg_RegisterPrim(0, "OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID", Record<'P'>), 1);
    ASSERT_EQ(Osmsg_RegisterPrim(0, "L1_ATC_INTER", "L1_ATC_SV_BEAM_COORDS_IND_PID", Record<'Q'>),
              1);
    const DispatchCase &c = GetParam();
    Dispatch(c.iface, c.prim, 7);
    EXPECT_EQ(gCalls, c.calls);
}

// L1_ATC_INTER resolves to interface 189. Interface 173 has no primitives, yet the all-messages
// callback still gets it. Interfaces 190 and 255 reach no callback at all, not even the
// all-messages one.
INSTANTIATE_TEST_SUITE_P(
    Cases, OsmsgDispatch,
    ::testing::Values(DispatchCase{47, 6, {"A 47 6 7 94", "I 47 6 7 94"}},  // beyond the count
                      DispatchCase{47, 4, {"A 47 4 7 94", "I 47 4 7 94"}},  // not registered
                      DispatchCase{189, 0, {"A 189 0 7 94", "Q 189 0 7 94"}},
                      DispatchCase{173, 0, {"A 173 0 7 94"}},  // interface without primitives
                      DispatchCase{190, 0, {}}, DispatchCase{255, 5, {}}));

// A name that resolves to an interface or primitive already held is refused. Name matching is case
// sensitive. Unknown names are refused, and so is an interface name used as a primitive. The
// accepted names resolve to interface 94 and to SIM_INTER (152) primitive 2, and primitive 4 of
// SIM_INTER reaches no one.
TEST_F(OsmsgFilter, RegistrationRefusals)
{
    EXPECT_EQ(Osmsg_RegisterInterface(0, "NOT_USED_INTER", Record<'I'>), 1);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "NOT_USED_INTER", Record<'I'>), 0);  // 94 is taken
    EXPECT_EQ(Osmsg_RegisterInterface(0, "os_dlog_inter", Record<'I'>), 0);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "NO_SUCH_INTER", Record<'I'>), 0);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "DLOG_DPL_INTER", "DLOG_DPL_INTER", Record<'P'>), 0);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "OS_DLOG_INTER", "NO_SUCH_PID", Record<'P'>), 0);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "NO_SUCH_INTER", "OSLOG_DLOG_INFO_IND_PID", Record<'P'>), 0);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "SIM_INTER", "UNDEFINED_SIM_PRIMITIVE", Record<'P'>), 1);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "SIM_INTER", "UNDEFINED_SIM_PRIMITIVE", Record<'P'>), 0);
    // Interface 94 and SIM primitive 2 got the callbacks.
    Dispatch(94, 0);
    Dispatch(152, 2);
    Dispatch(152, 4);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"I 94 0 4660 94", "P 152 2 4660 94"}));
    // Closed or out of range: refused.
    EXPECT_EQ(Osmsg_RegisterInterface(5, "OS_DLOG_INTER", Record<'I'>), 0);
    EXPECT_EQ(Osmsg_RegisterPrim(5, "OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID", Record<'P'>), 0);
    EXPECT_EQ(Osmsg_RegisterInterface(33, "OS_DLOG_INTER", Record<'I'>), 0);
    EXPECT_EQ(Osmsg_RegisterAllMsgs(33, Record<'A'>), 0);
}

// A second callback is refused while one is held. Null removes the callback, so the middle
// dispatch reaches nobody, and B is accepted after that.
TEST_F(OsmsgFilter, AllMessagesCallbackIsReplacedOnlyThroughNull)
{
    EXPECT_EQ(Osmsg_RegisterAllMsgs(0, Record<'A'>), 1);
    EXPECT_EQ(Osmsg_RegisterAllMsgs(0, Record<'B'>), 0);
    Dispatch(1, 0);
    EXPECT_EQ(Osmsg_RegisterAllMsgs(0, nullptr), 1);
    Dispatch(1, 0);
    EXPECT_EQ(Osmsg_RegisterAllMsgs(0, Record<'B'>), 1);
    Dispatch(1, 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A 1 0 4660 94", "B 1 0 4660 94"}));
}

// Interface and primitive callbacks, like every other, are replaced only
// through null, which removes them.
TEST_F(OsmsgFilter, NullRemovesInterfaceAndPrimitiveCallbacks)
{
    EXPECT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", nullptr), 1);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'I'>), 1);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID", Record<'P'>), 1);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'J'>), 0);
    Dispatch(47, 5);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", nullptr), 1);
    EXPECT_EQ(Osmsg_RegisterPrim(0, "OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID", nullptr), 1);
    Dispatch(47, 5);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'J'>), 1);
    Dispatch(47, 5);
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"I 47 5 4660 94", "P 47 5 4660 94", "J 47 5 4660 94"}));
}

// An all-messages callback registered before Osmsg_Open is kept by it.
TEST(OsmsgOpen, AllMessagesCallbackRegisteredBeforeOpeningIsKept)
{
    // No fixture, so the filter is not yet open when the all-messages callback is registered. The
    // 13-byte message has zero length bytes and a zero payload, and is sent with tag 1.
    FakeLink link;
    gCalls.clear();
    ASSERT_EQ(Osmsg_RegisterAllMsgs(0, Record<'A'>), 1);
    ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
    Bytes message(13, 0);
    message[0] = 47;
    Osmsg_Filter(0, 1, message.data());
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A 47 0 1 0"}));
    EXPECT_EQ(Osmsg_Close(0), 1);
}

// The offline port gets no recorder from the filter, so a pattern there
// would be ignored: refused instead.
TEST(OsmsgOpen, PatternOnTheOfflinePortIsRefused)
{
    FakeLink link;
    // Refused with no recorder left behind. An empty pattern counts as no pattern, so the same
    // call with "" succeeds.
    EXPECT_EQ(Osmsg_Open(0, "log-%H", 60), 0);
    EXPECT_EQ(Dlog_IsOpen(0), 0);
    EXPECT_EQ(Osmsg_Open(0, "", 60), 1);
    EXPECT_EQ(Osmsg_Close(0), 1);
}

TEST_F(OsmsgFilter, OpenTwiceAndCloseClearsEverything)
{
    // A second open is refused. Close clears every callback, and a second close returns 0. A
    // dispatch while closed reaches nobody. After reopening, the interface slot is free again and
    // the old all-messages callback does not fire.
    EXPECT_EQ(Osmsg_Open(0, nullptr, 0), 0);
    ASSERT_EQ(Osmsg_RegisterAllMsgs(0, Record<'A'>), 1);
    ASSERT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'I'>), 1);
    EXPECT_EQ(Osmsg_Close(0), 1);
    EXPECT_EQ(Osmsg_Close(0), 0);
    Dispatch(47, 5);  // closed: nothing
    ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
    EXPECT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER", Record<'I'>), 1);  // fresh table
    Dispatch(47, 5);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"I 47 5 4660 94"}));
}

TEST(OsmsgRecorder, OpenOnAPortOpensTheRecorderAndCloseClosesIt)
{
    FakeLink link;
    gCalls.clear();
    // Port 3 has a recorder opened by the filter. The recorder's callback slot is taken by the
    // filter, so another registration is refused. A frame with tag 0x0102 (258) fed through the
    // link's log callback arrives as "A 47 5 258 94".
    ASSERT_EQ(Osmsg_Open(3, nullptr, 0), 1);
    EXPECT_EQ(Dlog_IsOpen(3), 1);
    // The filter is the recorder's frame callback.
    EXPECT_EQ(Dlog_RegisterCallback(3, [](int, int, std::uint8_t *) {}), 0);
    ASSERT_EQ(Osmsg_RegisterAllMsgs(3, Record<'A'>), 1);
    Bytes frame = MakeFrame(0x0102, 47, 5, {0x5E});
    link.dlogCallback(3, static_cast<std::uint16_t>(frame.size()), frame.data());
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A 47 5 258 94"}));
    EXPECT_EQ(Osmsg_Close(3), 1);
    EXPECT_EQ(Dlog_IsOpen(3), 0);
}

TEST(OsmsgRecorder, UsesAnOpenRecorderAndRefusesOneThatFeedsSomeoneElse)
{
    FakeLink link;
    // The filter takes over a recorder already open with no callback. Its own pattern is ignored
    // and no link step happens. Its close still closes that recorder. On port 4 the recorder
    // already feeds another callback, so the filter is refused and the recorder stays open.
    ASSERT_EQ(Dlog_Open(3, nullptr, 0), 1);
    link.calls.clear();
    EXPECT_EQ(Osmsg_Open(3, "ignored-%H", 60), 1);
    EXPECT_EQ(link.calls, std::vector<std::string>{});  // no second recorder, no link step
    EXPECT_EQ(Osmsg_Close(3), 1);
    EXPECT_EQ(Dlog_IsOpen(3), 0);

    ASSERT_EQ(Dlog_Open(4, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(4, [](int, int, std::uint8_t *) {}), 1);
    EXPECT_EQ(Osmsg_Open(4, nullptr, 0), 0);
    EXPECT_EQ(Osmsg_Close(4), 0);  // the failed opening left no filter behind
    EXPECT_EQ(Dlog_IsOpen(4), 1);  // and kept the recorder it did not open
}

TEST(OsmsgRecorder, FailedRecorderOpeningFailsTheFilter)
{
    FakeLink link;
    // The link's open fails, so the recorder cannot open and the filter fails with nothing left
    // open. Port 33 is out of range.
    link.openResult = 0;
    EXPECT_EQ(Osmsg_Open(3, nullptr, 0), 0);
    EXPECT_EQ(Osmsg_Close(3), 0);
    EXPECT_EQ(Osmsg_Open(33, nullptr, 0), 0);
}

}  // namespace
