#pragma once

// The flash programmer as the device runs it: fed one byte at a time, it
// collects a command (with a sequence byte ahead of it on the DPL
// transport), carries it out on the download buffer and the flash, and
// appends its answer. A refused command (bad guard, range outside the buffer
// or the flash, unknown code) is answered with the single byte 0x15.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "nor_flash.h"
#include "sim_options.h"
#include "sim_report.h"
#include "sim_wire.h"

namespace lbtsim {

inline constexpr std::uint8_t kRefused = 0x15;
// A command left incomplete this long is dropped, so a lost byte does not
// make the next command's bytes read as the rest of this one.
inline constexpr std::chrono::milliseconds kStaleCommand{2000};

class Programmer {
   public:
    Programmer(const Options &options, NorFlash &flash, Report &report);

    // Direct transport: every byte with bit 7 set starts a command. DPL: a
    // sequence byte of any value comes first.
    void SetSequenced(bool sequenced) { sequenced_ = sequenced; }
    void Reset();

    // Answer bytes go to `out`; an echo and a reply block are appended
    // together once the command has been carried out.
    void Feed(std::uint8_t byte, TimePoint now, std::vector<std::uint8_t> &out);
    // Drops a command that stalled (see kStaleCommand).
    void Expire(TimePoint now);
    // Appends an answer held back by an answer delay once it is due.
    void ReleaseHeld(TimePoint now, std::vector<std::uint8_t> &out);
    std::optional<TimePoint> Deadline() const;

    // BOOT was received since the last call.
    bool TakeBoot();
    bool Idle() const { return state_ == State::AwaitSequence || state_ == State::AwaitCode; }

   private:
    enum class State { AwaitSequence, AwaitCode, Request, Data };

    void StartCommand(std::uint8_t code, TimePoint now, std::vector<std::uint8_t> &out);
    void RequestDone(TimePoint now, std::vector<std::uint8_t> &out);
    void Finish(TimePoint now, std::vector<std::uint8_t> &out);
    void Answer(const Reply *reply, TimePoint now, std::vector<std::uint8_t> &out);
    void Refuse(std::vector<std::uint8_t> &out);
    void EndCommand(const char *outcome);
    bool Suppressed();
    std::optional<TimePoint> StaleDeadline() const;

    const Options &options_;
    NorFlash &flash_;
    Report &report_;
    std::vector<std::uint8_t> buffer_;
    bool sequenced_ = false;

    State state_ = State::AwaitCode;
    TimePoint lastByte_{};
    std::optional<std::uint8_t> sequence_;
    std::optional<std::uint8_t> lastSequence_;
    std::uint8_t code_ = 0;
    bool silent_ = false;  // fault: this command gets no answer
    std::vector<std::uint8_t> wire_;
    Request request_;
    std::uint64_t dataGroupsLeft_ = 0;
    std::uint32_t dataReceived_ = 0;
    std::uint32_t dataSum_ = 0;
    bool boot_ = false;
    std::map<std::uint8_t, std::uint32_t> seen_;  // per code, for occurrence faults
    std::vector<std::uint8_t> held_;              // an answer not yet due
    TimePoint heldDue_{};
    CommandRecord current_;
};

}  // namespace lbtsim
