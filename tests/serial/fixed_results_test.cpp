// Results that need no device: the null port, ports above 32, a port that was
// never opened, and the low-bit rule for port and length arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "linnox.h"
#include "support/pty_pair.h"

namespace {

// Differs from the 1 that the state calls write on the null port, so a state still at 7 shows that
// the call left it untouched.
constexpr int kUntouched = 7;

// One row per linnox call: how to run it, what it must give on port 0, and whether on a port that
// is not open it gives nonzero (Close, Read 0, PurgeRead) or 0 (all the others).
struct Call {
    std::string name;
    // The int pointer is written only by the Get calls; the other lambdas ignore it.
    std::function<int(uint8_t port, int *state)> run;
    int nullPortResult;
    bool nullPortSetsState;
    bool notOpenNonZero;  // else 0
};

const std::vector<Call> &Calls()
{
    // Static, so the table is built once and both tests walk the same rows.
    static const std::vector<Call> calls = {
        {"Close", [](uint8_t p, int *) { return Com_Close(p); }, 0, false, true},
        {"Write",
         [](uint8_t p, int *) { return Com_Write(p, 3, reinterpret_cast<const uint8_t *>("abc")); },
         1, false, false},
        {"Read 5",
         [](uint8_t p, int *) {
             uint8_t b[5];
             return Com_Read(p, 5, b);
         },
         0, false, false},
        {"Read 0",
         [](uint8_t p, int *) {
             uint8_t b[1];
             // A one-byte buffer keeps the pointer non-null, so length 0 is tested alone; unlike
             // Read 5, it gives 1 on port 0 and nonzero on a closed port.
             return Com_Read(p, 0, b);
         },
         1, false, true},
        {"PurgeRead", [](uint8_t p, int *) { return Com_PurgeRead(p); }, 0, false, true},
        {"SetReadTimeout", [](uint8_t p, int *) { return Com_SetReadTimeout(p, 300); }, 1, false,
         false},
        {"SetDtr", [](uint8_t p, int *) { return Com_SetDtr(p, 1); }, 1, false, false},
        {"SetRts", [](uint8_t p, int *) { return Com_SetRts(p, 0); }, 1, false, false},
        {"GetDcd", [](uint8_t p, int *s) { return Com_GetDcd(p, s); }, 1, true, false},
        {"GetCts", [](uint8_t p, int *s) { return Com_GetCts(p, s); }, 1, true, false},
        {"GetRi", [](uint8_t p, int *s) { return Com_GetRi(p, s); }, 1, true, false},
        {"GetDsr", [](uint8_t p, int *s) { return Com_GetDsr(p, s); }, 1, true, false},
    };
    return calls;
}

TEST(SerialFixedResults, NullPortGivesFixedResults)
{
    // Port 0 opens with 1, and then each call gives its fixed result; for example, GetDcd returns
    // 1 and changes state from 7 to 1.
    EXPECT_EQ(Com_Open(0, 115200), 1);
    for (const Call &c : Calls()) {
        int state = kUntouched;
        EXPECT_EQ(c.run(0, &state), c.nullPortResult) << c.name;
        EXPECT_EQ(state, c.nullPortSetsState ? 1 : kUntouched) << c.name;
    }
}

TEST(SerialFixedResults, PortsNotOpenGiveNotOpenResults)
{
    // 9 is a real port number that no test opens; 33 to 255 are never open.
    for (uint8_t port : {uint8_t{9}, uint8_t{33}, uint8_t{100}, uint8_t{255}}) {
        for (const Call &c : Calls()) {
            int state = kUntouched;
            const int result = c.run(port, &state);
            if (c.notOpenNonZero) {
                EXPECT_NE(result, 0) << c.name << " port " << int{port};
            } else {
                EXPECT_EQ(result, 0) << c.name << " port " << int{port};
            }
            EXPECT_EQ(state, kUntouched) << c.name << " port " << int{port};
        }
    }
}

TEST(SerialFixedResults, PortsAbove32AreRefusedEvenWhenMapped)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    for (int port : {33, 200, 255}) {
        // The pty is mapped to the number, yet the open still gives 0, so the refusal comes from
        // the number and not from a missing device.
        pty.mapTo(port);
        EXPECT_EQ(Com_Open(static_cast<uint8_t>(port), 115200), 0) << port;
    }
}

TEST(SerialFixedResults, NullBuffersAreRefused)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(4);
    ASSERT_EQ(Com_Open(4, 115200), 1);
    EXPECT_EQ(Com_Write(4, 2, nullptr), 0);
    EXPECT_EQ(Com_Read(4, 2, nullptr), 0);
    EXPECT_EQ(Com_GetCts(4, nullptr), 0);
    // On port 0 GetCts would otherwise give 1, so the null pointer is checked before the null-port
    // answer.
    EXPECT_EQ(Com_GetCts(0, nullptr), 0);
    EXPECT_NE(Com_Close(4), 0);
}

// A caller passing wider values (as C does through the prototypes) reaches
// port 5 and moves 3 bytes.
TEST(SerialFixedResults, OnlyLowBitsOfPortAndLengthCount)
{
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.mapTo(5);
    struct Wide {
        unsigned port;
        unsigned length;
    };
    // Each row differs from port 5 and length 3 only above the port's low byte (0x105, 0xFF05) and
    // above the length's low 16 bits (0x10003, 0xFFFF0003).
    const Wide wide[] = {{0x105, 0x10003}, {0xFF05, 0xFFFF0003}};
    for (const Wide &w : wide) {
        ASSERT_EQ(Com_Open(w.port, 115200), 1);
        // Opening port 5 again gives 0 because the wide number has already opened it.
        EXPECT_EQ(Com_Open(5, 115200), 0) << "the wide number opened port 5";
        const uint8_t out[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
        ASSERT_EQ(Com_Write(w.port, w.length, out), 1);
        // Eight bytes are offered but only abc arrives, so the wide length was taken as 3.
        EXPECT_EQ(pty.read(8, 300), (std::vector<uint8_t>{'a', 'b', 'c'}));

        ASSERT_TRUE(pty.writeAll({'x', 'y', 'z'}));
        // Zeroed, so the string built from it ends after the three bytes read.
        uint8_t in[8] = {};
        ASSERT_EQ(Com_Read(w.port, w.length, in), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(in)), "xyz");
        EXPECT_NE(Com_Close(w.port), 0);
        // SetReadTimeout gives 0 on a port that is not open, which shows that closing the wide
        // number closed port 5 and lets the next row open it again.
        EXPECT_EQ(Com_SetReadTimeout(5, 100), 0) << "port 5 still open";
    }
}

}  // namespace
