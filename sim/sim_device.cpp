/*
 * Device ties the simulated flash, the programmer, the AT firmware and the DPL endpoint together.
 * Host bytes enter through Receive, pass input faults, and are routed by Dispatch to AT mode or
 * programmer mode. Every answer is appended to pending_ and leaves through TakeOutput, which
 * applies output faults. Tick releases whatever has fallen due, NextDeadline tells the caller when
 * the next such event is, and Report snapshots counters and the flash's info block.
 */
#include "sim_device.h"

#include <algorithm>
#include <string>

#include "log_frame_builder.h"

namespace lbtsim {

namespace {

NorFlash MakeFlash(const Options &o)
{
    // An unknown hardware ID still gets a flash, laid out as dual boot.
    NorFlash flash(FlashLayout::ForHardwareId(o.hardwareId), std::chrono::milliseconds(o.eraseMs));
    if (o.flashFill)
        flash.Fill(*o.flashFill);
    else
        flash.FillPattern(o.seed);
    return flash;
}

void Earliest(std::optional<TimePoint> &d, std::optional<TimePoint> t)
{
    // An absent t leaves d as it is, so d stays empty only when every candidate is absent.
    if (t && (!d || *t < *d)) d = t;
}

}  // namespace

Device::Device(const Options &options)
    : options_(options),
      flash_(MakeFlash(options_)),
      programmer_(options_, flash_, report_),
      at_(options_.imei),
      dpl_(report_.dpl, std::chrono::milliseconds(options_.ackWaitMs)),
      rng_(options_.seed)
{
    report_.hardwareId = options_.hardwareId;
    // DPL parsing in AT mode is on when the transport is not forced Direct or when streams are
    // configured; otherwise every AT-mode byte is treated as AT text.
    dplInAt_ = options_.transport != Transport::Direct || options_.dlogFrames > 0 ||
               !options_.ipMessages.empty();
    if (options_.startInProgrammer) EnterProgrammer();
}

bool Device::Chance(const std::vector<ByteRateFault> &faults, Direction dir)
{
    // Draws once per rule in this direction, up to the first hit, so the number of draws depends
    // on the rule order.
    for (const auto &f : faults) {
        if (f.dir == dir &&
            std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < f.probability) {
            return true;
        }
    }
    return false;
}

bool Device::AtPosition(const std::vector<BytePositionFault> &faults, Direction dir,
                        std::uint64_t position) const
{
    return std::any_of(faults.begin(), faults.end(), [&](const BytePositionFault &f) {
        return f.dir == dir && f.position == position;
    });
}

std::optional<std::uint8_t> Device::ApplyFaults(std::uint8_t b, Direction dir,
                                                std::uint64_t position)
{
    // The rate faults draw from rng_ even when a position fault already
    // applies, so that a seeded run sees the same sequence of draws.
    bool drop = AtPosition(options_.drops, dir, position);
    // Chance comes first in the || so it is evaluated even when drop is already true; the other
    // order would skip the draw.
    drop = Chance(options_.dropRates, dir) || drop;
    if (drop) {
        // A dropped byte gets no corruption or bit flips.
        ++report_.faults.bytesDropped;
        return std::nullopt;
    }
    bool corrupt = AtPosition(options_.corruptions, dir, position);
    corrupt = Chance(options_.corruptRates, dir) || corrupt;
    if (corrupt) {
        // Rate or position corruption flips bit 0, and bit flips at the same position add to it:
        // 0x41 corrupted and flipped at bit 7 becomes 0xC0, counted twice.
        b ^= 0x01;
        ++report_.faults.bytesCorrupted;
    }
    for (const BitFlip &f : options_.bitFlips) {
        if (f.dir == dir && f.position == position) {
            b ^= static_cast<std::uint8_t>(1u << f.bit);
            ++report_.faults.bytesCorrupted;
        }
    }
    return b;
}

void Device::Receive(std::span<const std::uint8_t> bytes, std::uint32_t hostBaud, TimePoint now)
{
    for (std::uint8_t b : bytes) {
        if (hangup_) return;
        // Positions are zero-based over every byte received, counted before faults, so dropped
        // bytes still take a position.
        std::uint64_t position = inCount_++;
        ++report_.bytesIn;
        // The byte that reaches the hang-up count is still processed; only later bytes are
        // ignored. With hangupAfter 3, positions 0 to 2 are handled.
        if (options_.hangupAfter && inCount_ >= *options_.hangupAfter) {
            hangup_ = true;
            report_.hungUp = true;
        }
        if (auto kept = ApplyFaults(b, Direction::In, position)) Dispatch(*kept, hostBaud, now);
    }
}

void Device::Dispatch(std::uint8_t byte, std::uint32_t hostBaud, TimePoint now)
{
    if (mode_ == Mode::Programmer) {
        ProgrammerByte(byte, now);
        return;
    }
    // A UART at another rate than the host's sees only noise.
    if (hostBaud != options_.atBaud) {
        ++report_.bytesAtWrongBaud;
        return;
    }
    AtByte(byte, now);
}

void Device::AtByte(std::uint8_t byte, TimePoint now)
{
    bool outsideFrame = true;
    if (dplInAt_) {
        bool before = dpl_.InFrame();
        auto frame = dpl_.Feed(byte, now, pending_);
        if (frame) {
            // The normal firmware does not take programmer commands.
            dpl_.Answer(
                frame->type == dpl::kTypeUpgrade ? DplEndpoint::Verdict::Silent : AcceptOrStorm(),
                pending_);
        }
        // A byte reaches the AT firmware only when no frame was open before it, none is open after
        // it, and it completed none, so frame bytes never count as AT text.
        outsideFrame = !before && !dpl_.InFrame() && !frame;
    }
    if (outsideFrame &&
        at_.Feed(byte, pending_, report_.atCommands) == AtFirmware::Action::StartProgrammer) {
        EnterProgrammer();
    }
}

void Device::ProgrammerByte(std::uint8_t byte, TimePoint now)
{
    if (link_ == Link::Undecided) {
        // The host's first bytes tell: an Upgrade frame or a bare command.
        if (dpl_.InFrame() || byte == dpl::kTypeUpgrade) {
            auto frame = dpl_.Feed(byte, now, pending_);
            if (frame && frame->type == dpl::kTypeUpgrade) {
                link_ = Link::Dpl;
                programmer_.SetSequenced(true);
                programmer_.Reset();
                UpgradeFrame(*frame, now);
            } else if (frame) {
                dpl_.Answer(DplEndpoint::Verdict::Silent, pending_);
            }
            return;
        }
        // Bytes with bit 7 clear are discarded. The first byte with bit 7 set fixes the link as
        // direct and falls through to the programmer.
        if (!(byte & 0x80)) return;
        link_ = Link::Direct;
        programmer_.SetSequenced(false);
        programmer_.Reset();
    }
    if (link_ == Link::Direct) {
        const std::size_t before = pending_.size();
        programmer_.Feed(byte, now, pending_);
        // Only the bytes this call appended are noted, for the repeated-reply fault.
        if (pending_.size() > before) NoteAnswer(std::span(pending_).subspan(before), now);
        if (programmer_.TakeBoot()) LeaveProgrammer(now);
        return;
    }
    auto frame = dpl_.Feed(byte, now, pending_);
    if (!frame) return;
    if (frame->type != dpl::kTypeUpgrade) {
        dpl_.Answer(DplEndpoint::Verdict::Silent, pending_);
        return;
    }
    UpgradeFrame(*frame, now);
}

DplEndpoint::Verdict Device::AcceptOrStorm()
{
    // Every frame that reaches a verdict here counts, in both modes. With fromFrame 3 and count 2,
    // frames 3 and 4 are NAKed and frame 5 is ACKed; a count of 0 never ends. The sum is taken in
    // 64 bits.
    std::uint64_t n = ++hostFrames_;
    if (options_.nakStorm) {
        const NakStorm &s = *options_.nakStorm;
        if (n >= s.fromFrame && (s.count == 0 || n < std::uint64_t{s.fromFrame} + s.count)) {
            ++report_.faults.naksInjected;
            return DplEndpoint::Verdict::Nak;
        }
    }
    return DplEndpoint::Verdict::Ack;
}

void Device::UpgradeFrame(const DplEndpoint::Frame &frame, TimePoint now)
{
    DplEndpoint::Verdict v = AcceptOrStorm();
    // A NAKed frame is not run, and it never becomes the last taken frame.
    if (v != DplEndpoint::Verdict::Ack) {
        dpl_.Answer(v, pending_);
        return;
    }
    AckUpgradeFrame(now);
    // Every command starts with a new sequence byte, so an Upgrade frame equal
    // to the one taken just before is the host repeating it because our ACK
    // reached it late. A device's link cannot tell and runs it again; the
    // dropping mode acknowledges it without running its bytes twice.
    if (lastUpgrade_ && lastUpgrade_->lengthCode == frame.lengthCode &&
        std::ranges::equal(lastUpgrade_->payload, frame.payload)) {
        ++report_.dpl.repeatsReceived;
        if (options_.dropRepeats) {
            ++report_.dpl.repeatsDropped;
            return;
        }
    }
    lastUpgrade_ = TakenFrame{frame.lengthCode, {frame.payload.begin(), frame.payload.end()}};
    // The stored copy: sending frames below must not disturb the parser's payload.
    const std::vector<std::uint8_t> &payload = lastUpgrade_->payload;
    // Once the programmer boots, the rest of the payload is ignored. Each answer goes out in its
    // own Upgrade frame.
    bool booted = false;
    for (std::uint8_t b : payload) {
        if (booted) break;
        std::vector<std::uint8_t> answer;
        programmer_.Feed(b, now, answer);
        if (!answer.empty()) SendUpgradeAnswer(std::move(answer), now);
        booted = programmer_.TakeBoot();
    }
    if (booted) LeaveProgrammer(now);
}

void Device::AckUpgradeFrame(TimePoint now)
{
    // Counts only the Upgrade frames that are accepted. The first matching rule holds the ACK
    // until its due time instead of sending it now.
    const std::uint64_t n = ++upgradeFramesAcked_;
    for (const CountedDelay &d : options_.lateAcks) {
        if (d.Strikes(n)) {
            ++report_.faults.acksDelayed;
            lateAcks_.push_back(now + std::chrono::milliseconds(d.ms));
            return;
        }
    }
    dpl_.Answer(DplEndpoint::Verdict::Ack, pending_);
}

void Device::NoteAnswer(std::span<const std::uint8_t> answer, TimePoint now)
{
    // The first matching rule schedules a copy of the answer to go out again later; the caller
    // still sends the original.
    const std::uint64_t n = ++answers_;
    for (const CountedDelay &d : options_.repeatedReplies) {
        if (d.Strikes(n)) {
            ++report_.faults.repliesRepeated;
            repeats_.push_back(
                {now + std::chrono::milliseconds(d.ms), {answer.begin(), answer.end()}});
            return;
        }
    }
}

// Held ACKs and repeated answers whose time has come.
void Device::ReleaseLate(TimePoint now)
{
    // Each held ACK goes out once it is due and then leaves the list.
    std::erase_if(lateAcks_, [&](TimePoint due) {
        if (now < due) return false;
        dpl_.Answer(DplEndpoint::Verdict::Ack, pending_);
        return true;
    });
    std::erase_if(repeats_, [&](HeldReply &r) {
        if (now < r.due) return false;
        // A repeat that falls due outside programmer mode is dropped. Repeats bypass
        // SendUpgradeAnswer, so they are neither split nor noted again.
        if (mode_ != Mode::Programmer) return true;
        if (link_ == Link::Dpl) {
            dpl_.Send({dpl::kTypeUpgrade, std::move(r.bytes)}, now, pending_);
        } else {
            pending_.insert(pending_.end(), r.bytes.begin(), r.bytes.end());
        }
        return true;
    });
}

void Device::SendUpgradeAnswer(std::vector<std::uint8_t> answer, TimePoint now)
{
    NoteAnswer(answer, now);
    // With splitting on, an 8-byte answer goes out as frames of 1 and 7 bytes; a 1-byte answer is
    // sent whole.
    if (options_.splitReplies && answer.size() > 1) {
        dpl_.Send({dpl::kTypeUpgrade, {answer.front()}}, now, pending_);
        answer.erase(answer.begin());
    }
    dpl_.Send({dpl::kTypeUpgrade, std::move(answer)}, now, pending_);
}

// A slow device's answer, held back by an answer delay, goes out when due.
void Device::ReleaseAnswer(TimePoint now)
{
    std::vector<std::uint8_t> late;
    programmer_.ReleaseHeld(now, late);
    // An answer that falls due after leaving the programmer is dropped.
    if (late.empty() || mode_ != Mode::Programmer) return;
    if (link_ == Link::Dpl) {
        SendUpgradeAnswer(std::move(late), now);
    } else {
        NoteAnswer(late, now);
        pending_.insert(pending_.end(), late.begin(), late.end());
    }
}

void Device::EnterProgrammer()
{
    mode_ = Mode::Programmer;
    ++report_.programmerStarts;
    at_.Reset();
    // The link comes from the transport option; Auto leaves it to the host's first bytes.
    switch (options_.transport) {
        case Transport::Direct:
            link_ = Link::Direct;
            break;
        case Transport::Dpl:
            link_ = Link::Dpl;
            break;
        case Transport::Auto:
            link_ = Link::Undecided;
            break;
    }
    programmer_.SetSequenced(link_ == Link::Dpl);
    programmer_.Reset();
    // Clearing the last frame keeps the first frame of a new session from being taken as a repeat.
    lastUpgrade_.reset();
}

void Device::LeaveProgrammer(TimePoint now)
{
    // The boot time is recorded in microseconds since the clock's epoch. link_ is kept, so the
    // report still names the link used.
    report_.lastBootUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    mode_ = Mode::At;
    at_.Reset();
}

void Device::Tick(TimePoint now)
{
    // Everything released here is appended to pending_ for the next TakeOutput.
    programmer_.Expire(now);
    ReleaseAnswer(now);
    ReleaseLate(now);
    dpl_.Tick(now, pending_);
    Streams(now);
}

void Device::SetHostPresent(bool present, TimePoint now)
{
    // Only the first presence schedules the streams, streamDelayMs later; later calls, including
    // false ones, change nothing.
    if (present && !streamStart_) {
        streamStart_ = now + std::chrono::milliseconds(options_.streamDelayMs);
        nextDlog_ = *streamStart_;
    }
}

void Device::Streams(TimePoint now)
{
    if (mode_ != Mode::At || !streamStart_ || now < *streamStart_) return;
    // The IP messages go out once per device.
    if (!ipSent_) {
        ipSent_ = true;
        for (const auto &m : options_.ipMessages) dpl_.Send(m, now, pending_);
    }
    // The loop catches up. With a 100 ms interval, 250 ms after the start and nothing sent yet,
    // frames 0, 1 and 2 go out together.
    while (dlogSent_ < options_.dlogFrames && now >= nextDlog_) {
        std::string text = "dlog frame " + std::to_string(dlogSent_);
        std::vector<std::uint8_t> payload(text.begin(), text.end());
        dpl_.Send({dpl::kTypeDlog, linnox::dlog::MakeFrame(linnox::dlog::kDeviceLayout,
                                                           static_cast<std::uint16_t>(dlogSent_),
                                                           0x01, 0x01, payload)},
                  now, pending_);
        ++dlogSent_;
        nextDlog_ += std::chrono::milliseconds(options_.dlogIntervalMs);
    }
}

void Device::SendMessage(DplMessage message, TimePoint now)
{
    dpl_.Send(std::move(message), now, pending_);
}

std::vector<std::uint8_t> Device::TakeOutput()
{
    std::vector<std::uint8_t> out;
    out.reserve(pending_.size());
    // Output bytes have their own position counter, and bytesOut counts them before faults.
    for (std::uint8_t b : pending_) {
        std::uint64_t position = outCount_++;
        ++report_.bytesOut;
        if (auto kept = ApplyFaults(b, Direction::Out, position)) out.push_back(*kept);
    }
    pending_.clear();
    return out;
}

std::optional<TimePoint> Device::NextDeadline() const
{
    // Empty means nothing timed is pending. Stream times count only in AT mode.
    std::optional<TimePoint> d;
    Earliest(d, programmer_.Deadline());
    Earliest(d, dpl_.Deadline());
    for (TimePoint t : lateAcks_) Earliest(d, t);
    for (const HeldReply &r : repeats_) Earliest(d, r.due);
    if (mode_ == Mode::At && streamStart_) {
        if (!ipSent_ && !options_.ipMessages.empty()) Earliest(d, *streamStart_);
        if (dlogSent_ < options_.dlogFrames) Earliest(d, nextDlog_);
    }
    return d;
}

Report Device::Report(TimePoint now)
{
    lbtsim::Report r = report_;
    r.mode = mode_ == Mode::Programmer ? "programmer" : "at";
    r.transport = link_ == Link::Direct ? "direct" : link_ == Link::Dpl ? "dpl" : "undecided";
    r.infoBlockAddress = InfoBlockAddress(options_.hardwareId);
    if (r.infoBlockAddress) {
        std::array<std::uint8_t, kInfoBlockBytes> block{};
        // Reading at now shows sectors that are still erasing as half erased. An unknown ID gives
        // no info block check.
        flash_.Read(*r.infoBlockAddress, block, now);
        r.infoBlock = CheckInfoBlock(block);
    }
    return r;
}

}  // namespace lbtsim
