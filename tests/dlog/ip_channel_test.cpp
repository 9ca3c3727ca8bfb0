// IP channel functions over a scripted link.
#include <gtest/gtest.h>

#include "fake_link.h"
#include "linnox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;

// Each receive function keeps its own list, so a test can tell which client got a message and in
// what order.
std::vector<Bytes> gFirst;
std::vector<Bytes> gSecond;
void First(int length, std::uint8_t *data)
{
    gFirst.emplace_back(data, data + length);
}
void Second(int length, std::uint8_t *data)
{
    gSecond.emplace_back(data, data + length);
}

class IpChannel : public ::testing::Test {
   protected:
    // The lists are globals that outlive each test, so they are emptied before every test.
    void SetUp() override
    {
        gFirst.clear();
        gSecond.clear();
    }
    // Plays the link's side by calling the receive function Ip_Open registered on the fake link,
    // always for port 3. It asserts first that one is registered, so a failed registration stops
    // the test instead of calling null.
    void Receive(std::uint8_t sub, Bytes message)
    {
        ASSERT_NE(link_.ipCallback, nullptr);
        link_.ipCallback(3, sub, static_cast<std::uint16_t>(message.size()), message.data());
    }
    FakeLink link_;
};

TEST_F(IpChannel, BadSubchannelsChangeNothing)
{
    // Sub-channels 0, 8 and 255 lie outside the range the other tests open (1 to 7), and port 33
    // is refused as well. None of these may cause any step on the link.
    for (std::uint8_t sub : {0, 8, 255}) {
        EXPECT_EQ(Ip_Open(3, sub, First), 0);
        EXPECT_EQ(Ip_Close(3, sub), 0);
    }
    EXPECT_EQ(Ip_Open(33, 1, First), 0);
    EXPECT_TRUE(link_.calls.empty());
}

struct RepeatCase {
    const char *name;
    std::vector<Bytes> messages;
    std::vector<std::size_t> delivered;  // indexes of the messages that reach the client
};

class IpRepeats : public IpChannel, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(IpRepeats, SequenceNumberRule)
{
    // Each case runs on a freshly opened sub-channel 2, so its first message never counts as a
    // repeat.
    ASSERT_EQ(Ip_Open(3, 2, First), 1);
    const RepeatCase &c = GetParam();
    for (const Bytes &m : c.messages) Receive(2, m);
    std::vector<Bytes> expected;
    for (std::size_t i : c.delivered) expected.push_back(c.messages[i]);
    EXPECT_EQ(gFirst, expected);
}

// The expectations give the rule. A message whose low four bits equal the previous delivered one's
// is dropped (0x05 then 0x15), unless bytes 1 and 2 are 0xA7 0x12 ("exception"; 0xA7 0x13 does not
// count). Only the immediately previous number matters (1, 2, 1 all pass). A four-byte message is
// dropped and does not set the number, so the next 0x01 still arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, IpRepeats,
    ::testing::Values(
        RepeatCase{"first", {{0x0F, 1, 2, 3, 4}}, {0}},
        RepeatCase{"repeat", {{0x05, 1, 2, 3, 4}, {0x15, 9, 9, 9, 9}}, {0}},
        RepeatCase{"exception", {{0x05, 1, 2, 3, 4}, {0x05, 0xA7, 0x12, 0, 0}}, {0, 1}},
        RepeatCase{"not consecutive",
                   {{0x01, 0, 0, 0, 0}, {0x02, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0}},
                   {0, 1, 2}},
        RepeatCase{"short", {{0x01, 0, 0, 0}, {0x01, 0, 0, 0, 0}}, {1}},
        RepeatCase{"half exception", {{0x03, 0, 0, 0, 0}, {0x03, 0xA7, 0x13, 0, 0}}, {0}}),
    [](const auto &info) {
        // Test names built from the cases may not contain spaces, so each space becomes an
        // underscore.
        std::string name = info.param.name;
        for (char &ch : name) ch = ch == ' ' ? '_' : ch;
        return name;
    });

// Sub-channels 1 and 3 each accept sequence 0x04 because each keeps its own last number.
// Sub-channel 2 has no client and sub-channel 8 is out of range, so both messages are dropped.
TEST_F(IpChannel, SubchannelsKeepTheirOwnSequenceAndCallback)
{
    ASSERT_EQ(Ip_Open(3, 1, First), 1);
    ASSERT_EQ(Ip_Open(3, 3, Second), 1);
    Receive(1, {0x04, 0, 0, 0, 0});
    Receive(3, {0x04, 0, 0, 0, 0});
    Receive(2, {0x04, 0, 0, 0, 0});  // no client: dropped
    Receive(8, {0x05, 0, 0, 0, 0});
    EXPECT_EQ(gFirst.size(), 1u);
    EXPECT_EQ(gSecond.size(), 1u);
}

// With the link already open, no open step is expected. Only the first Ip_Open registers, and each
// acknowledges only its own bit, sub-channel minus one: 1 for sub-channel 1, 4 for sub-channel 3.
// Closing the first sub-channel touches nothing, the last close unregisters, and closing it again
// returns 0.
TEST_F(IpChannel, RegistersOnceAndUnregistersWithTheLastClose)
{
    link_.isOpenResult = 1;
    ASSERT_EQ(Ip_Open(3, 1, First), 1);
    ASSERT_EQ(Ip_Open(3, 3, Second), 1);
    EXPECT_EQ(link_.calls,
              (Calls{"isOpen 3", "ipRegister 3", "ipAck 3 1 1", "isOpen 3", "ipAck 3 4 1"}));
    link_.calls.clear();
    EXPECT_EQ(Ip_Close(3, 1), 1);
    EXPECT_TRUE(link_.calls.empty());
    EXPECT_EQ(Ip_Close(3, 3), 1);
    EXPECT_EQ(link_.calls, Calls{"ipUnregister 3"});
    EXPECT_EQ(Ip_Close(3, 3), 0);
}

// After the second Ip_Open of sub-channel 2 the same sequence 0x06 is delivered again, and only to
// the new callback.
TEST_F(IpChannel, ReopeningReplacesTheCallbackAndForgetsTheSequence)
{
    ASSERT_EQ(Ip_Open(3, 2, First), 1);
    Receive(2, {0x06, 0, 0, 0, 0});
    ASSERT_EQ(Ip_Open(3, 2, Second), 1);
    Receive(2, {0x06, 0, 0, 0, 0});
    EXPECT_EQ(gFirst.size(), 1u);
    EXPECT_EQ(gSecond.size(), 1u);
}

struct OpenCase {
    const char *name;
    // What the fake link returns from its isOpen, open and ipRegister steps for this case.
    int isOpen, open, reg;
    int result;
    Calls calls;
};

class IpOpenSteps : public IpChannel, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(IpOpenSteps, LinkStepsAndUndo)
{
    const OpenCase &c = GetParam();
    link_.isOpenResult = c.isOpen;
    link_.openResult = c.open;
    link_.ipRegisterResult = c.reg;
    EXPECT_EQ(Ip_Open(5, 7, First), c.result);
    EXPECT_EQ(link_.calls, c.calls);
}

// A link that Ip_Open opened itself is closed again when registration is refused. A link that was
// already open is left open. A failed open stops before registration. Sub-channel 7 is
// acknowledged as 64, bit 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, IpOpenSteps,
    ::testing::Values(
        OpenCase{
            "opens", 0, 1, 1, 1, {"isOpen 5", "open 5 115200", "ipRegister 5", "ipAck 5 64 1"}},
        OpenCase{"open fails", 0, 0, 1, 0, {"isOpen 5", "open 5 115200"}},
        OpenCase{"refused", 0, 1, 0, 0, {"isOpen 5", "open 5 115200", "ipRegister 5", "close 5"}},
        OpenCase{"refused on open link", 1, 1, 0, 0, {"isOpen 5", "ipRegister 5"}}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &ch : name) ch = ch == ' ' ? '_' : ch;
        return name;
    });

// Every call is expected to reach the link as ipSend with port, sub-channel and length, including
// the one on sub-channel 0. Setting sendResult to 0 makes the third call return 0.
TEST_F(IpChannel, SendPassesStraightToTheLink)
{
    const Bytes data = {1, 2, 3};
    EXPECT_EQ(Ip_Send(4, 3, 3, data.data()), 1);
    EXPECT_EQ(link_.lastSent, data);
    EXPECT_EQ(Ip_Send(4, 0, 3, data.data()), 0);
    link_.sendResult = 0;
    EXPECT_EQ(Ip_Send(4, 3, 3, data.data()), 0);
    EXPECT_EQ(link_.calls, (Calls{"ipSend 4 3 3", "ipSend 4 0 3", "ipSend 4 3 3"}));
}

// Another part of the program closes and opens the link again: the link has
// dropped the receive function and cleared acceptance.
TEST_F(IpChannel, OpenAfterTheLinkWasClosedElsewhereRegistersAgain)
{
    link_.isOpenResult = 1;
    ASSERT_EQ(Ip_Open(3, 2, First), 1);
    link_.ipCallback = nullptr;  // what Dpl_Close does
    link_.calls.clear();
    // Registering again acknowledges every open sub-channel at once: 2 and 5 give bits 1 and 4, 2
    // + 16 = 18.
    ASSERT_EQ(Ip_Open(3, 5, Second), 1);
    // Acceptance comes back for the sub-channel that was already open too.
    EXPECT_EQ(link_.calls, (Calls{"isOpen 3", "ipRegister 3", "ipAck 3 18 1"}));
    // Both sub-channels deliver, so the receive function registered again serves the sub-channel
    // opened before it too.
    Receive(2, {0x01, 0, 0, 0, 0});
    Receive(5, {0x01, 0, 0, 0, 0});
    EXPECT_EQ(gFirst.size(), 1u);
    EXPECT_EQ(gSecond.size(), 1u);
}

// A receive function that does not belong to the IP channel code and ignores its input.
void Foreign(std::uint8_t, std::uint8_t, std::uint16_t, std::uint8_t *) {}

TEST_F(IpChannel, ForeignIpCallbackAfterReopeningIsNeitherTrustedNorRemoved)
{
    link_.isOpenResult = 1;
    ASSERT_EQ(Ip_Open(3, 2, First), 1);
    link_.ipCallback = Foreign;  // closed, opened and registered by someone else
    // With another receive function installed, the open is refused. Closing the last sub-channel
    // still succeeds but must leave that function on the link.
    EXPECT_EQ(Ip_Open(3, 4, Second), 0);
    EXPECT_EQ(Ip_Close(3, 2), 1);
    EXPECT_EQ(link_.ipCallback, Foreign);
}

}  // namespace
