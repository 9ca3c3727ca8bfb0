/*
 * Runs the programmer as a byte-driven state machine: Feed moves from the sequence byte or code
 * through the request block and any WRITEBUFF data groups, and Finish carries the command out on
 * the buffer and flash. Commands end in EndCommand, which records them in the report. The caller
 * must call Expire and ReleaseHeld once Deadline passes, and poll TakeBoot after feeding.
 */
#include "sim_programmer.h"

#include <algorithm>

namespace lbtsim {

// The buffer holds options.bufferSize bytes of 0xFF; the options, flash and report are held by
// reference.
Programmer::Programmer(const Options &options, NorFlash &flash, Report &report)
    : options_(options), flash_(flash), report_(report), buffer_(options.bufferSize, 0xFF)
{
}

// The per-code counts in seen_ and a pending boot_ survive a reset.
void Programmer::Reset()
{
    state_ = sequenced_ ? State::AwaitSequence : State::AwaitCode;
    sequence_.reset();
    lastSequence_.reset();
    wire_.clear();
    held_.clear();
}

bool Programmer::TakeBoot()
{
    bool b = boot_;
    boot_ = false;
    return b;
}

std::optional<TimePoint> Programmer::StaleDeadline() const
{
    // Idle means no deadline, except on DPL between the sequence byte and the code, so a lone
    // sequence byte also goes stale.
    if (Idle() && !(sequenced_ && state_ == State::AwaitCode)) return std::nullopt;
    return lastByte_ + kStaleCommand;
}

std::optional<TimePoint> Programmer::Deadline() const
{
    auto d = StaleDeadline();
    if (!held_.empty() && (!d || heldDue_ < *d)) d = heldDue_;
    return d;
}

void Programmer::Expire(TimePoint now)
{
    auto d = StaleDeadline();
    if (d && now >= *d) {
        // Only a command past its code is recorded as incomplete.
        if (state_ != State::AwaitSequence && state_ != State::AwaitCode) EndCommand("incomplete");
        state_ = sequenced_ ? State::AwaitSequence : State::AwaitCode;
    }
}

void Programmer::Feed(std::uint8_t byte, TimePoint now, std::vector<std::uint8_t> &out)
{
    lastByte_ = now;
    // Direct transport: only command bytes have bit 7 set, so one arriving
    // inside a command means the host gave up on it and starts anew.
    if (!sequenced_ && (byte & 0x80) && (state_ == State::Request || state_ == State::Data)) {
        // The switch below then starts a new command with this same byte as its code.
        EndCommand("incomplete");
        state_ = State::AwaitCode;
    }
    switch (state_) {
        case State::AwaitSequence:
            sequence_ = byte;
            state_ = State::AwaitCode;
            return;
        case State::AwaitCode:
            if (!sequenced_ && !(byte & 0x80)) return;  // line noise between commands
            StartCommand(byte, now, out);
            return;
        case State::Request:
            wire_.push_back(byte);
            if (wire_.size() == prg::kRequestWire) RequestDone(now, out);
            return;
        case State::Data:
            wire_.push_back(byte);
            if (wire_.size() < prg::kGroupWire) return;
            {
                DataGroup d = DecodeGroup(
                    std::span<const std::uint8_t, prg::kGroupWire>(wire_.data(), prg::kGroupWire));
                wire_.clear();
                for (std::uint8_t b : d) {
                    // Padding past request_.size in the last group is neither stored nor summed.
                    if (dataReceived_ == request_.size) break;
                    std::uint64_t at = std::uint64_t{request_.buffAddr} + dataReceived_;
                    // Bytes beyond the buffer are still summed; Finish then refuses the command by
                    // its range check.
                    if (at < buffer_.size()) buffer_[at] = b;
                    dataSum_ += b;
                    ++dataReceived_;
                }
            }
            if (--dataGroupsLeft_ == 0) Finish(now, out);
            return;
    }
}

void Programmer::StartCommand(std::uint8_t code, TimePoint now, std::vector<std::uint8_t> &out)
{
    code_ = code;
    current_ = CommandRecord{};
    current_.code = code;
    if (sequenced_) {
        current_.sequence = sequence_;
        // Compared as uint8_t, so 0xFF then 0x00 is in order; a repeated value counts as a gap.
        if (sequence_ && lastSequence_ &&
            *sequence_ != static_cast<std::uint8_t>(*lastSequence_ + 1)) {
            ++report_.sequenceGaps;
        }
        lastSequence_ = sequence_;
    }
    wire_.clear();
    // Decided before the code is validated, so unknown codes advance the occurrence count too.
    silent_ = Suppressed();
    // An unknown code reads no request block; the next byte starts afresh.
    if (!IsCommand(code)) {
        if (silent_) {
            ++report_.faults.commandsUnanswered;
            EndCommand("no-answer");
        } else {
            Refuse(out);
        }
        state_ = sequenced_ ? State::AwaitSequence : State::AwaitCode;
        return;
    }
    if (code == prg::kCmdPing) {
        Finish(now, out);
        return;
    }
    state_ = State::Request;
}

bool Programmer::Suppressed()
{
    // Counts every start of this code, 1-based: occurrence 2 silences only the second.
    std::uint32_t n = ++seen_[code_];
    for (const auto &f : options_.noAnswer) {
        if (f.code == code_ && (f.occurrence == 0 || f.occurrence == n)) return true;
    }
    return false;
}

void Programmer::RequestDone(TimePoint now, std::vector<std::uint8_t> &out)
{
    request_ = DecodeRequest(
        std::span<const std::uint8_t, prg::kRequestWire>(wire_.data(), prg::kRequestWire));
    wire_.clear();
    current_.size = request_.size;
    current_.buffAddr = request_.buffAddr;
    current_.flashAddr = request_.flashAddr;
    current_.misc = request_.misc;
    if (code_ == prg::kCmdWriteBuff && request_.size > 0) {
        // Rounded up: size 15 with seven data bytes per group needs 3 groups.
        dataGroupsLeft_ = (std::uint64_t{request_.size} + prg::kGroupData - 1) / prg::kGroupData;
        dataReceived_ = 0;
        dataSum_ = 0;
        state_ = State::Data;
        return;
    }
    dataReceived_ = 0;
    dataSum_ = 0;
    Finish(now, out);
}

void Programmer::Finish(TimePoint now, std::vector<std::uint8_t> &out)
{
    // Back to idle first, so every return below leaves the programmer ready for the next command.
    state_ = sequenced_ ? State::AwaitSequence : State::AwaitCode;
    // A silenced command has still consumed its request, and WRITEBUFF data is already buffered;
    // only the answer is withheld.
    if (silent_) {
        ++report_.faults.commandsUnanswered;
        EndCommand("no-answer");
        return;
    }
    Reply reply;
    switch (code_) {
        case prg::kCmdPing:
            Answer(nullptr, now, out);
            break;
        case prg::kCmdGetId:
            reply.value16 = options_.hardwareId;
            Answer(&reply, now, out);
            break;
        case prg::kCmdWriteBuff: {
            // Checked only after the data phase, so an oversized write is refused at its end.
            if (std::uint64_t{request_.buffAddr} + request_.size > buffer_.size()) {
                Refuse(out);
                return;
            }
            reply.value32 = dataSum_ ^ prg::kChecksumXor;
            current_.checksum = reply.value32;
            Answer(&reply, now, out);
            break;
        }
        case prg::kCmdEraseSect: {
            // The guard fields must hold fixed values; StartErase may still reject the address by
            // returning nullopt.
            bool guarded = request_.size == prg::kEraseGuardSize &&
                           request_.buffAddr == prg::kEraseGuardBuff &&
                           request_.misc == prg::kEraseGuardMisc;
            auto sector = guarded ? flash_.StartErase(request_.flashAddr, now) : std::nullopt;
            if (!sector) {
                Refuse(out);
                return;
            }
            AppendBounded(report_.sectorsErased, sector->address);
            Answer(&reply, now, out);
            break;
        }
        case prg::kCmdWriteSect: {
            // Ranges are summed in 64 bits so a high address plus size cannot wrap.
            bool ok = request_.misc == prg::kWriteGuardMisc &&
                      std::uint64_t{request_.buffAddr} + request_.size <= buffer_.size() &&
                      std::uint64_t{request_.flashAddr} + request_.size <= kFlashSize;
            if (!ok) {
                Refuse(out);
                return;
            }
            std::span<const std::uint8_t> data(buffer_.data() + request_.buffAddr, request_.size);
            flash_.Program(request_.flashAddr, data, now);
            // The checksum covers what the flash holds after programming, so data it did not store
            // as sent shows in the reply.
            std::vector<std::uint8_t> back(request_.size);
            flash_.Read(request_.flashAddr, back, now);
            reply.value32 = Checksum(back);
            const FlashLayout &layout = flash_.Layout();
            std::uint64_t end = std::uint64_t{request_.flashAddr} + request_.size;
            // Lists every sector the range touches, jumping to each sector's end; size 0 lists
            // none.
            for (std::uint64_t a = request_.flashAddr; a < end;) {
                auto s = layout.SectorAt(static_cast<std::uint32_t>(a));
                if (!s) break;
                AppendBounded(report_.sectorsWritten, s->address);
                if (std::find(options_.badChecksumSectors.begin(),
                              options_.badChecksumSectors.end(),
                              s->index) != options_.badChecksumSectors.end()) {
                    // Each listed sector in badChecksumSectors flips bit 16 of the reply.
                    reply.value32 ^= 0x00010000;
                    ++report_.faults.badChecksums;
                }
                a = std::uint64_t{s->address} + s->size;
            }
            current_.checksum = reply.value32;
            Answer(&reply, now, out);
            break;
        }
        case prg::kCmdBoot:
            // BOOT sends no answer; the flag waits for TakeBoot.
            boot_ = true;
            ++report_.boots;
            EndCommand("ok");
            break;
        default:
            Refuse(out);
            break;
    }
}

void Programmer::Answer(const Reply *reply, TimePoint now, std::vector<std::uint8_t> &out)
{
    // The echoed code comes first; all but PING add one encoded reply group.
    std::vector<std::uint8_t> bytes{code_};
    if (reply) {
        WireGroup w = EncodeReply(*reply);
        bytes.insert(bytes.end(), w.begin(), w.end());
    }
    EndCommand("ok");
    // The first non-zero delay for this code holds the answer for ReleaseHeld instead of sending
    // it now.
    for (const auto &d : options_.answerDelays) {
        if (d.code == code_ && d.ms > 0) {
            held_ = std::move(bytes);
            heldDue_ = now + std::chrono::milliseconds(d.ms);
            return;
        }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void Programmer::ReleaseHeld(TimePoint now, std::vector<std::uint8_t> &out)
{
    if (held_.empty() || now < heldDue_) return;
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
}

void Programmer::Refuse(std::vector<std::uint8_t> &out)
{
    // One byte, no echo, and never delayed.
    out.push_back(kRefused);
    EndCommand("refused");
}

void Programmer::EndCommand(const char *outcome)
{
    current_.outcome = outcome;
    // Past kMaxListed the record is only counted.
    if (!AppendBounded(report_.commands, current_)) ++report_.commandsNotListed;
}

}  // namespace lbtsim
