#pragma once

// What the simulated device saw and did in one run, written as JSON at exit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flash_layout.h"

namespace lbtsim {

struct CommandRecord {
    std::uint8_t code = 0;
    std::optional<std::uint8_t> sequence;  // DPL transport only
    std::uint32_t size = 0;
    std::uint32_t buffAddr = 0;
    std::uint32_t flashAddr = 0;
    std::uint32_t misc = 0;
    // "ok", "refused" (answered 0x15), "no-answer" (fault), "incomplete"
    std::string outcome;
    std::optional<std::uint32_t> checksum;  // WRITEBUFF and WRITESECT replies
};

struct DplCounters {
    std::uint64_t framesReceived = 0;  // intact frames from the host
    std::uint64_t framesDamaged = 0;   // answered with NAK
    std::uint64_t acksSent = 0;
    std::uint64_t naksSent = 0;       // damaged frames and the NAK storm
    std::uint64_t framesIgnored = 0;  // intact but not accepted: no answer
    // Upgrade frames equal to the one taken before: the host sent a frame
    // again. Run again, or with dropRepeats counted in repeatsDropped too.
    std::uint64_t repeatsReceived = 0;
    std::uint64_t repeatsDropped = 0;
    std::uint64_t framesSent = 0;  // including repeats
    std::uint64_t repeats = 0;
    std::uint64_t acksReceived = 0;
    std::uint64_t naksReceived = 0;
    std::uint64_t messagesSent = 0;    // acknowledged to the last frame
    std::uint64_t messagesFailed = 0;  // a frame went unanswered three times
};

struct FaultCounters {
    std::uint64_t bytesDropped = 0;
    std::uint64_t bytesCorrupted = 0;
    std::uint64_t badChecksums = 0;
    std::uint64_t commandsUnanswered = 0;
    std::uint64_t naksInjected = 0;
    std::uint64_t acksDelayed = 0;      // late-ack
    std::uint64_t repliesRepeated = 0;  // repeat-reply
};

struct Report {
    std::uint16_t hardwareId = 0;
    std::string mode;       // "at" or "programmer" at the end
    std::string transport;  // of the programmer: "direct", "dpl" or "undecided"
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesAtWrongBaud = 0;  // ignored by the AT firmware
    std::vector<std::string> atCommands;
    std::uint32_t programmerStarts = 0;
    std::uint32_t boots = 0;
    std::vector<CommandRecord> commands;
    std::uint64_t commandsNotListed = 0;       // beyond the list's bound
    std::uint64_t sequenceGaps = 0;            // DPL sequence bytes out of order
    std::vector<std::uint32_t> sectorsErased;  // sector addresses, in command order
    std::vector<std::uint32_t> sectorsWritten;
    std::optional<std::uint32_t> infoBlockAddress;
    InfoBlockCheck infoBlock;
    DplCounters dpl;
    FaultCounters faults;
    bool hungUp = false;
    // When the device took its last BOOT, in microseconds on the monotonic
    // clock (CLOCK_MONOTONIC, shared by every process of the machine).
    std::optional<std::int64_t> lastBootUs;
    // Line time of every byte both ways, 10 bit times each at the host's
    // rate of the moment; what a paced line cannot go below.
    std::uint64_t wireTimeUs = 0;
    std::string flashDump;  // path written, empty if none
};

// Every list of the report stops growing here, so a host that talks for
// ever cannot exhaust memory; commandsNotListed counts what was left out.
inline constexpr std::size_t kMaxListed = 200000;

template <typename T>
bool AppendBounded(std::vector<T> &list, T value)
{
    if (list.size() >= kMaxListed) return false;
    list.push_back(std::move(value));
    return true;
}

std::string ToJson(const Report &report);

}  // namespace lbtsim
