#pragma once

// One simulated LBT without any I/O: bytes from the host go in with the baud
// rate the host's port is set to and the current time; the bytes the device
// sends come out. The Simulator's line thread (simulator.h) or a test drives
// it.

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "nor_flash.h"
#include "sim_at.h"
#include "sim_dpl.h"
#include "sim_options.h"
#include "sim_programmer.h"
#include "sim_report.h"

namespace lbtsim {

class Device {
   public:
    explicit Device(const Options &options);

    void Receive(std::span<const std::uint8_t> bytes, std::uint32_t hostBaud, TimePoint now);
    void Tick(TimePoint now);
    // Bytes for the host, with the output faults applied.
    std::vector<std::uint8_t> TakeOutput();
    std::optional<TimePoint> NextDeadline() const;

    // The host has the line open; starts the Dlog and Ip messages once.
    void SetHostPresent(bool present, TimePoint now);
    // Queues a message on a DPL channel, in any mode.
    void SendMessage(DplMessage message, TimePoint now);
    void SetByteTime(SimClock::duration t) { dpl_.SetByteTime(t); }

    bool HangupRequested() const { return hangup_; }
    bool InProgrammer() const { return mode_ == Mode::Programmer; }
    lbtsim::Report Report(TimePoint now);
    std::vector<std::uint8_t> FlashContents(TimePoint now) { return flash_.Snapshot(now); }

   private:
    enum class Mode { At, Programmer };
    enum class Link { Undecided, Direct, Dpl };

    void Dispatch(std::uint8_t byte, std::uint32_t hostBaud, TimePoint now);
    void AtByte(std::uint8_t byte, TimePoint now);
    void ProgrammerByte(std::uint8_t byte, TimePoint now);
    void UpgradeFrame(const DplEndpoint::Frame &frame, TimePoint now);
    void SendUpgradeAnswer(std::vector<std::uint8_t> answer, TimePoint now);
    // Counts an answer of the programmer and keeps a copy to send again
    // when a repeated-reply fault strikes it.
    void NoteAnswer(std::span<const std::uint8_t> answer, TimePoint now);
    // The ACK of an Upgrade frame, now or held back by a late-ACK fault.
    void AckUpgradeFrame(TimePoint now);
    void ReleaseLate(TimePoint now);
    void ReleaseAnswer(TimePoint now);
    DplEndpoint::Verdict AcceptOrStorm();
    void EnterProgrammer();
    // After BOOT: back to the normal firmware.
    void LeaveProgrammer(TimePoint now);
    bool Chance(const std::vector<ByteRateFault> &faults, Direction dir);
    bool AtPosition(const std::vector<BytePositionFault> &faults, Direction dir,
                    std::uint64_t position) const;
    // Drops (nullopt) or corrupts one byte as the fault options say.
    std::optional<std::uint8_t> ApplyFaults(std::uint8_t b, Direction dir, std::uint64_t position);
    void Streams(TimePoint now);

    Options options_;
    lbtsim::Report report_;
    NorFlash flash_;
    Programmer programmer_;
    AtFirmware at_;
    DplEndpoint dpl_;
    std::mt19937 rng_;
    std::vector<std::uint8_t> pending_;

    Mode mode_ = Mode::At;
    Link link_ = Link::Undecided;
    bool dplInAt_ = false;
    bool hangup_ = false;
    std::uint64_t inCount_ = 0;
    std::uint64_t outCount_ = 0;
    std::uint64_t hostFrames_ = 0;  // intact frames that would be accepted
    struct TakenFrame {
        std::uint8_t lengthCode;
        std::vector<std::uint8_t> payload;
    };
    std::optional<TakenFrame> lastUpgrade_;  // the Upgrade frame run last
    std::uint64_t upgradeFramesAcked_ = 0;
    std::uint64_t answers_ = 0;
    std::vector<TimePoint> lateAcks_;  // when each held ACK goes out
    struct HeldReply {
        TimePoint due;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<HeldReply> repeats_;

    std::optional<TimePoint> streamStart_;
    bool ipSent_ = false;
    std::uint32_t dlogSent_ = 0;
    TimePoint nextDlog_{};
};

}  // namespace lbtsim
