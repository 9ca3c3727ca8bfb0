#pragma once

// Everything that configures one simulated device, filled from the command
// line of lbtsim or directly by a test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lbtsim {

enum class Transport { Direct, Dpl, Auto };
enum class Direction { In, Out };  // In: host to device

struct BytePositionFault {
    Direction dir = Direction::In;
    std::uint64_t position = 0;  // 0-based count of bytes in that direction
};

// One bit of one byte flipped: a line error that a frame check catches and a
// bare command does not.
struct BitFlip {
    Direction dir = Direction::In;
    std::uint64_t position = 0;  // 0-based count of bytes in that direction
    std::uint8_t bit = 0;        // 0 (least significant) to 7
};

struct ByteRateFault {
    Direction dir = Direction::In;
    double probability = 0.0;
};

struct NoAnswerFault {
    std::uint8_t code = 0;
    std::uint32_t occurrence = 0;  // 1-based; 0: every time
};

struct AnswerDelay {
    std::uint8_t code = 0;
    std::uint32_t ms = 0;  // the answer goes out this long after the command
};

struct NakStorm {
    std::uint32_t fromFrame = 1;  // 1-based count of intact host frames
    std::uint32_t count = 0;      // 0: every frame from fromFrame on
};

// A fault that strikes the N-th event of its kind (1-based), or every N-th.
struct CountedDelay {
    std::uint32_t n = 1;
    bool every = false;
    std::uint32_t ms = 0;
    bool Strikes(std::uint64_t count) const { return every ? count % n == 0 : count == n; }
};

struct DplMessage {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> bytes;
};

struct Options {
    std::string symlinkPath;
    std::uint16_t hardwareId = 4000;
    std::optional<std::string> imei = std::string("356938035643809");  // none: no IMEI
    std::uint32_t atBaud = 115200;
    bool startInProgrammer = false;
    std::uint32_t eraseMs = 200;
    // Bytes take their wire time both ways (10 bit times at the host's rate),
    // as on a UART; off, they pass as fast as the pseudo-terminal takes them.
    bool pacing = true;
    Transport transport = Transport::Auto;
    std::uint32_t bufferSize = 65536;
    std::optional<std::uint8_t> flashFill;  // none: a pattern standing for old firmware
    std::uint32_t seed = 1;

    std::vector<BytePositionFault> drops;
    std::vector<BytePositionFault> corruptions;
    std::vector<BitFlip> bitFlips;
    std::vector<ByteRateFault> dropRates;
    std::vector<ByteRateFault> corruptRates;
    std::vector<std::uint32_t> badChecksumSectors;  // sector indexes of the layout
    std::vector<NoAnswerFault> noAnswer;
    std::vector<AnswerDelay> answerDelays;     // a slow device: answers held back
    std::optional<std::uint64_t> hangupAfter;  // bytes received from the host
    std::optional<NakStorm> nakStorm;
    // DPL: wait for the host's ACK before a repeat. Longer than the host's own
    // 100 ms, so that a host slowed down by a busy machine is rarely sent a
    // reply twice: frames carry no number by which it could tell.
    std::uint32_t ackWaitMs = 250;
    // DPL: an Upgrade frame equal to the one before is acknowledged and not
    // run again. Off (the default), it is run again, as a device's link does:
    // its frames carry no number by which it could tell a repeat.
    bool dropRepeats = false;
    bool splitReplies = false;  // DPL: echo and reply block in separate messages
    // DPL: the ACK of these intact Upgrade frames of the host goes out late,
    // as from a device or a path slowed down: the host may send the frame
    // again, and the device runs it again.
    std::vector<CountedDelay> lateAcks;
    // These answers of the programmer go out once more, later: what a device
    // does when the host's ACK of its reply came too late, or a line that
    // holds bytes and lets them go twice.
    std::vector<CountedDelay> repeatedReplies;

    std::uint32_t dlogFrames = 0;
    std::uint32_t dlogIntervalMs = 50;
    std::vector<DplMessage> ipMessages;
    std::uint32_t streamDelayMs = 200;

    std::string reportPath;  // empty: the report goes to standard output
    std::string dumpPath;    // empty: no flash dump
};

struct ParseResult {
    std::optional<Options> options;  // none on error or --help
    bool help = false;
    std::string error;
};

ParseResult ParseOptions(const std::vector<std::string> &args);
std::string HelpText();

std::string CommandName(std::uint8_t code);
// One of the six programmer commands.
bool IsCommand(std::uint8_t code);
std::optional<std::uint8_t> CommandCode(const std::string &name);

}  // namespace lbtsim
