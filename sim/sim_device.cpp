#include "sim_device.h"

#include <algorithm>
#include <string>

namespace lbtsim {

namespace {

NorFlash MakeFlash(const Options &o)
{
    NorFlash flash(FlashLayout::ForHardwareId(o.hardwareId), std::chrono::milliseconds(o.eraseMs));
    if (o.flashFill)
        flash.fill(*o.flashFill);
    else
        flash.fillPattern(o.seed);
    return flash;
}

void Earliest(std::optional<TimePoint> &d, std::optional<TimePoint> t)
{
    if (t && (!d || *t < *d)) d = t;
}

}  // namespace

std::vector<std::uint8_t> MakeLogFrame(std::uint16_t tag, std::uint8_t interfaceId,
                                       std::uint8_t primitiveId,
                                       std::span<const std::uint8_t> payload)
{
    auto length = static_cast<std::uint16_t>(payload.size());
    std::vector<std::uint8_t> f{0x12,
                                0x34,
                                0x56,
                                0x78,
                                static_cast<std::uint8_t>(tag >> 8),
                                static_cast<std::uint8_t>(tag),
                                interfaceId,
                                primitiveId,
                                static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length)};
    f.resize(f.size() + 8, 0);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Device::Device(const Options &options)
    : options_(options),
      flash_(MakeFlash(options_)),
      programmer_(options_, flash_, report_),
      at_(options_.imei),
      dpl_(report_.dpl, std::chrono::milliseconds(options_.ackWaitMs)),
      rng_(options_.seed)
{
    report_.hardwareId = options_.hardwareId;
    dplInAt_ = options_.transport != Transport::Direct || options_.dlogFrames > 0 ||
               !options_.ipMessages.empty();
    if (options_.startInProgrammer) enterProgrammer();
}

bool Device::chance(const std::vector<ByteRateFault> &faults, Direction dir)
{
    for (const auto &f : faults) {
        if (f.dir == dir &&
            std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < f.probability) {
            return true;
        }
    }
    return false;
}

bool Device::atPosition(const std::vector<BytePositionFault> &faults, Direction dir,
                        std::uint64_t position) const
{
    return std::any_of(faults.begin(), faults.end(), [&](const BytePositionFault &f) {
        return f.dir == dir && f.position == position;
    });
}

std::optional<std::uint8_t> Device::applyFaults(std::uint8_t b, Direction dir,
                                                std::uint64_t position)
{
    // The rate faults draw from rng_ even when a position fault already
    // applies, so that a seeded run sees the same sequence of draws.
    bool drop = atPosition(options_.drops, dir, position);
    drop = chance(options_.dropRates, dir) || drop;
    if (drop) {
        ++report_.faults.bytesDropped;
        return std::nullopt;
    }
    bool corrupt = atPosition(options_.corruptions, dir, position);
    corrupt = chance(options_.corruptRates, dir) || corrupt;
    if (corrupt) {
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

void Device::receive(std::span<const std::uint8_t> bytes, std::uint32_t hostBaud, TimePoint now)
{
    for (std::uint8_t b : bytes) {
        if (hangup_) return;
        std::uint64_t position = inCount_++;
        ++report_.bytesIn;
        if (options_.hangupAfter && inCount_ >= *options_.hangupAfter) {
            hangup_ = true;
            report_.hungUp = true;
        }
        if (auto kept = applyFaults(b, Direction::In, position)) dispatch(*kept, hostBaud, now);
    }
}

void Device::dispatch(std::uint8_t byte, std::uint32_t hostBaud, TimePoint now)
{
    if (mode_ == Mode::Programmer) {
        programmerByte(byte, now);
        return;
    }
    // A UART at another rate than the host's sees only noise.
    if (hostBaud != options_.atBaud) {
        ++report_.bytesAtWrongBaud;
        return;
    }
    atByte(byte, now);
}

void Device::atByte(std::uint8_t byte, TimePoint now)
{
    bool outsideFrame = true;
    if (dplInAt_) {
        bool before = dpl_.inFrame();
        auto frame = dpl_.feed(byte, now, pending_);
        if (frame) {
            // The normal firmware does not take programmer commands.
            dpl_.answer(
                frame->type == dpl::kTypeUpgrade ? DplEndpoint::Verdict::Silent : acceptOrStorm(),
                pending_);
        }
        outsideFrame = !before && !dpl_.inFrame() && !frame;
    }
    if (outsideFrame &&
        at_.feed(byte, pending_, report_.atCommands) == AtFirmware::Action::StartProgrammer) {
        enterProgrammer();
    }
}

void Device::programmerByte(std::uint8_t byte, TimePoint now)
{
    if (link_ == Link::Undecided) {
        // The host's first bytes tell: an Upgrade frame or a bare command.
        if (dpl_.inFrame() || byte == dpl::kTypeUpgrade) {
            auto frame = dpl_.feed(byte, now, pending_);
            if (frame && frame->type == dpl::kTypeUpgrade) {
                link_ = Link::Dpl;
                programmer_.setSequenced(true);
                programmer_.reset();
                upgradeFrame(*frame, now);
            } else if (frame) {
                dpl_.answer(DplEndpoint::Verdict::Silent, pending_);
            }
            return;
        }
        if (!(byte & 0x80)) return;
        link_ = Link::Direct;
        programmer_.setSequenced(false);
        programmer_.reset();
    }
    if (link_ == Link::Direct) {
        programmer_.feed(byte, now, pending_);
        if (programmer_.takeBoot()) leaveProgrammer(now);
        return;
    }
    auto frame = dpl_.feed(byte, now, pending_);
    if (!frame) return;
    if (frame->type != dpl::kTypeUpgrade) {
        dpl_.answer(DplEndpoint::Verdict::Silent, pending_);
        return;
    }
    upgradeFrame(*frame, now);
}

DplEndpoint::Verdict Device::acceptOrStorm()
{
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

void Device::upgradeFrame(const DplEndpoint::Frame &frame, TimePoint now)
{
    DplEndpoint::Verdict v = acceptOrStorm();
    dpl_.answer(v, pending_);
    if (v != DplEndpoint::Verdict::Ack) return;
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
    bool booted = false;
    for (std::uint8_t b : payload) {
        if (booted) break;
        std::vector<std::uint8_t> answer;
        programmer_.feed(b, now, answer);
        if (!answer.empty()) sendUpgradeAnswer(std::move(answer), now);
        booted = programmer_.takeBoot();
    }
    if (booted) leaveProgrammer(now);
}

void Device::sendUpgradeAnswer(std::vector<std::uint8_t> answer, TimePoint now)
{
    if (options_.splitReplies && answer.size() > 1) {
        dpl_.send({dpl::kTypeUpgrade, {answer.front()}}, now, pending_);
        answer.erase(answer.begin());
    }
    dpl_.send({dpl::kTypeUpgrade, std::move(answer)}, now, pending_);
}

// A slow device's answer, held back by an answer delay, goes out when due.
void Device::releaseAnswer(TimePoint now)
{
    std::vector<std::uint8_t> late;
    programmer_.releaseHeld(now, late);
    if (late.empty() || mode_ != Mode::Programmer) return;
    if (link_ == Link::Dpl) {
        sendUpgradeAnswer(std::move(late), now);
    } else {
        pending_.insert(pending_.end(), late.begin(), late.end());
    }
}

void Device::enterProgrammer()
{
    mode_ = Mode::Programmer;
    ++report_.programmerStarts;
    at_.reset();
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
    programmer_.setSequenced(link_ == Link::Dpl);
    programmer_.reset();
    lastUpgrade_.reset();
}

void Device::leaveProgrammer(TimePoint now)
{
    report_.lastBootUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    mode_ = Mode::At;
    at_.reset();
}

void Device::tick(TimePoint now)
{
    programmer_.expire(now);
    releaseAnswer(now);
    dpl_.tick(now, pending_);
    streams(now);
}

void Device::setHostPresent(bool present, TimePoint now)
{
    if (present && !streamStart_) {
        streamStart_ = now + std::chrono::milliseconds(options_.streamDelayMs);
        nextDlog_ = *streamStart_;
    }
}

void Device::streams(TimePoint now)
{
    if (mode_ != Mode::At || !streamStart_ || now < *streamStart_) return;
    if (!ipSent_) {
        ipSent_ = true;
        for (const auto &m : options_.ipMessages) dpl_.send(m, now, pending_);
    }
    while (dlogSent_ < options_.dlogFrames && now >= nextDlog_) {
        std::string text = "dlog frame " + std::to_string(dlogSent_);
        std::vector<std::uint8_t> payload(text.begin(), text.end());
        dpl_.send({dpl::kTypeDlog,
                   MakeLogFrame(static_cast<std::uint16_t>(dlogSent_), 0x01, 0x01, payload)},
                  now, pending_);
        ++dlogSent_;
        nextDlog_ += std::chrono::milliseconds(options_.dlogIntervalMs);
    }
}

void Device::sendMessage(DplMessage message, TimePoint now)
{
    dpl_.send(std::move(message), now, pending_);
}

std::vector<std::uint8_t> Device::takeOutput()
{
    std::vector<std::uint8_t> out;
    out.reserve(pending_.size());
    for (std::uint8_t b : pending_) {
        std::uint64_t position = outCount_++;
        ++report_.bytesOut;
        if (auto kept = applyFaults(b, Direction::Out, position)) out.push_back(*kept);
    }
    pending_.clear();
    return out;
}

std::optional<TimePoint> Device::nextDeadline() const
{
    std::optional<TimePoint> d;
    Earliest(d, programmer_.deadline());
    Earliest(d, dpl_.deadline());
    if (mode_ == Mode::At && streamStart_) {
        if (!ipSent_ && !options_.ipMessages.empty()) Earliest(d, *streamStart_);
        if (dlogSent_ < options_.dlogFrames) Earliest(d, nextDlog_);
    }
    return d;
}

Report Device::report(TimePoint now)
{
    Report r = report_;
    r.mode = mode_ == Mode::Programmer ? "programmer" : "at";
    r.transport = link_ == Link::Direct ? "direct" : link_ == Link::Dpl ? "dpl" : "undecided";
    r.infoBlockAddress = InfoBlockAddress(options_.hardwareId);
    if (r.infoBlockAddress) {
        std::array<std::uint8_t, kInfoBlockBytes> block{};
        flash_.read(*r.infoBlockAddress, block, now);
        r.infoBlock = CheckInfoBlock(block);
    }
    return r;
}

}  // namespace lbtsim
