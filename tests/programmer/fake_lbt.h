#pragma once

// A scripted stand-in for the serial and DPL functions that the programmer
// calls, linked into the programmer's tests instead of Linnox. Bytes the
// programmer sends are parsed as commands by a small device model that
// answers as configured; everything is recorded for the tests to inspect.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace fake {

// One command as the device model received it.
struct Command {
    int sequence = -1;  // DPL only
    std::uint8_t code = 0;
    std::uint32_t size = 0;
    std::uint32_t buffAddr = 0;
    std::uint32_t flashAddr = 0;
    std::uint32_t misc = 0;
    std::vector<std::uint8_t> data;      // WRITEBUFF: the first `size` decoded bytes
    std::vector<std::uint8_t> filler;    // WRITEBUFF: decoded bytes past `size`
    std::vector<std::uint8_t> wireData;  // WRITEBUFF: the data groups as sent
};

// How the device answers one command code.
struct Answer {
    bool silent = false;            // nothing at all
    int echo = -1;                  // -1: the command code
    bool noReply = false;           // echo only, no reply block
    std::uint32_t flipValue32 = 0;  // xor-ed into the reply's value32
    std::uint16_t value16 = 0;
    std::uint32_t value32 = 0;      // WRITESECT's reply (WRITEBUFF sends the data's checksum)
    std::vector<std::uint8_t> raw;  // when set, sent verbatim instead
    int delayMs = 0;                // DPL: the answer reaches the ring this late
};

inline Answer Silent()
{
    Answer a;
    a.silent = true;
    return a;
}
inline Answer Echo(int echo)
{
    Answer a;
    a.echo = echo;
    return a;
}
inline Answer NoReply()
{
    Answer a;
    a.noReply = true;
    return a;
}
inline Answer Flip(std::uint32_t bits)
{
    Answer a;
    a.flipValue32 = bits;
    return a;
}
inline Answer Raw(std::vector<std::uint8_t> bytes)
{
    Answer a;
    a.raw = std::move(bytes);
    return a;
}

struct Lbt {
    std::uint8_t expectedPort = 5;
    int wrongPortCalls = 0;

    // Direct transport.
    std::vector<std::vector<std::uint8_t>> writes;  // each Com_Write
    std::deque<std::uint8_t> input;                 // what Com_Read hands out
    int purges = 0;
    int reads = 0;
    int failWriteAt = -1;                     // index into writes of a Com_Write that fails
    std::vector<std::uint32_t> readTimeouts;  // each Com_SetReadTimeout

    // DPL transport.
    std::vector<std::vector<std::uint8_t>> messages;  // each Dpl_UpgradeSendMsg
    std::deque<std::vector<std::uint8_t>> upgradeRing;
    std::vector<std::size_t> replySplit;  // sizes of the answer's messages; empty: one
    int failSendAt = -1;                  // index into messages that fails
    int polls = 0;
    // Polls find the ring empty until then (a delayed answer).
    std::chrono::steady_clock::time_point ringReadyAt{};
    std::vector<std::pair<std::uint8_t, int>> ackResponses;
    int ackResult = 1;

    // Device model.
    std::map<std::uint8_t, Answer> answers;
    std::map<int, Answer> answerByIndex;  // overrides by command number
    std::vector<Command> commands;

    // Parser state.
    std::vector<std::uint8_t> pending;
    bool dpl = false;
};

// The one fake device; reset it at the start of each test.
Lbt &Device();
void Reset(bool dpl);

// The simulator's codec (sim/sim_wire.h), the one written apart from the
// programmer's, so that a fault on either side shows up as a disagreement.
std::vector<std::uint8_t> Encode7(const std::vector<std::uint8_t> &data);
std::vector<std::uint8_t> Decode8(const std::vector<std::uint8_t> &wire);

}  // namespace fake
