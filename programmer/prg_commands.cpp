// The programmer's commands: each one a single exchange of command code,
// request block, data, echo and reply block over the selected transport.

#include <algorithm>
#include <array>
#include <optional>

#include "linnox.h"
#include "prg.h"
#include "prg_transport.h"

namespace prg {
namespace {

struct ModuleState {
    std::uint8_t port = 0;
    int useDpl = 0;
    ReadLimit readLimit = kOpenReadLimit;
    PrgCounters counters{};
    PrgRepeatSink repeatSink = nullptr;
    bool heardProgrammer = false;
    PrgFailure lastFailure{};
    // The reply blocks taken last, with their command codes: a copy of one
    // that comes again is the device repeating an answer, not a new one. A
    // repeat comes an ACK wait late, by when the pieces of a block that
    // followed have had their own answers.
    struct Taken {
        std::uint8_t code;
        PrgReply reply;
    };
    std::array<std::optional<Taken>, 32> recent{};
    std::size_t nextRecent = 0;
};

ModuleState module;

const Transport &Current()
{
    return module.useDpl ? kDplTransport : kDirectTransport;
}

// What the device sends back after the command.
enum class Answer { None, Echo, EchoAndReply };

struct Exchange {
    std::uint8_t code;
    const PrgRequest *request;  // null: no request block
    const std::uint8_t *data;   // WRITEBUFF only
    std::uint32_t size;
    Answer answer;
    std::optional<std::uint32_t> expectedSum;  // the reply's value32 must match
};

struct Outcome {
    bool ok = false;
    int echo = -1;  // the byte taken as the echo; -1 when none came back
    bool replied = false;
    PrgReply reply;
    const char *reason = "";  // why it failed
};

constexpr std::array<std::uint8_t, 6> kCodes{kCmdPing,      kCmdGetId,     kCmdWriteBuff,
                                             kCmdEraseSect, kCmdWriteSect, kCmdBoot};

bool IsCommandCode(std::uint8_t b)
{
    return std::find(kCodes.begin(), kCodes.end(), b) != kCodes.end();
}

// Stale bytes passed over while one echo is awaited, at most: a device that
// keeps sending cannot hold the caller.
constexpr int kMostStaleBytes = 64;

// Waits for the echo of code. The echo of another command, with the reply
// block bytes that follow it, is a stale answer (a repeat sent after a late
// ACK, or the rest of an exchange given up): passed over, and proof that the
// programmer runs. Any other byte is a wrong echo.
bool AwaitEcho(const Transport &t, std::uint8_t code, Outcome &out)
{
    int tail = 0;  // reply block bytes of a stale answer still to pass over
    for (int skipped = 0; skipped <= kMostStaleBytes; ++skipped) {
        std::uint8_t b = 0;
        if (!t.receiveByte(&b)) {
            out.echo = -1;
            out.reason = "no echo";
            return false;
        }
        if (b == code) {
            out.echo = b;
            return true;
        }
        if (IsCommandCode(b)) {
            module.heardProgrammer = true;
            ++module.counters.repliesSkipped;
            tail = (b == kCmdPing || b == kCmdBoot) ? 0 : int(kReplyWire);
            continue;
        }
        if (tail > 0 && !(b & 0x80)) {
            --tail;
            continue;
        }
        out.echo = b;
        out.reason = "wrong echo";
        return false;
    }
    out.reason = "stale answers without end";
    return false;
}

bool SameReply(const PrgReply &a, const PrgReply &b)
{
    return a.value8 == b.value8 && a.value16 == b.value16 && a.value32 == b.value32;
}

bool TakenBefore(std::uint8_t code, const PrgReply &reply)
{
    return std::any_of(module.recent.begin(), module.recent.end(), [&](const auto &t) {
        return t && t->code == code && SameReply(t->reply, reply);
    });
}

void RememberTaken(std::uint8_t code, const PrgReply &reply)
{
    module.recent[module.nextRecent] = ModuleState::Taken{code, reply};
    module.nextRecent = (module.nextRecent + 1) % module.recent.size();
}

Outcome Run(const Exchange &x)
{
    const Transport &t = Current();
    Outcome out;
    module.heardProgrammer = false;
    const bool sent = t.sendCommand(x.code) && (!x.request || t.sendRequest(*x.request)) &&
                      (!x.data || t.sendData(x.data, x.size)) && t.flush();
    if (!sent) {
        t.abandon();
        out.reason = "not sent";
        return out;
    }
    if (x.answer == Answer::None) {
        out.ok = true;
        return out;
    }
    // A reply that fails its check and equals one taken lately for this
    // command is that reply again: passed over, the real one follows.
    for (int copies = 0; copies <= kPrgMostRepeats; ++copies) {
        if (!AwaitEcho(t, x.code, out)) {
            t.abandon();
            return out;
        }
        if (x.answer == Answer::Echo) {
            out.ok = true;
            return out;
        }
        if (!t.receiveReply(&out.reply)) {
            t.abandon();
            out.reason = "no reply";
            return out;
        }
        out.replied = true;
        const bool checked = !x.expectedSum || out.reply.value32 == *x.expectedSum;
        if (checked) {
            RememberTaken(x.code, out.reply);
            out.ok = true;
            return out;
        }
        if (!TakenBefore(x.code, out.reply)) break;
        ++module.counters.repliesSkipped;
    }
    t.abandon();
    out.reason = "checksum does not match";
    return out;
}

// Keeps what came back for a command that failed, for Prg_GetLastFailure.
// Noted once the command is given up, so that the PINGs of a resync after it
// do not take its place.
Outcome Noted(const Exchange &x, Outcome out)
{
    if (out.ok) return out;
    PrgFailure &f = module.lastFailure;
    f.reason = out.reason;
    f.echo = out.echo;
    f.replied = out.replied ? 1 : 0;
    f.checksum = out.replied ? out.reply.value32 : 0;
    f.expectedChecksum = x.expectedSum.value_or(0);
    return out;
}

const char *CommandName(std::uint8_t code)
{
    switch (code) {
        case kCmdGetId:
            return "GETID";
        case kCmdWriteBuff:
            return "WRITEBUFF";
        case kCmdEraseSect:
            return "ERASESECT";
        default:
            return "command";
    }
}

// Runs a command that is safe to run twice, repeating it after a failed
// exchange once the programmer is back in step.
Outcome RunRepeated(const Exchange &x)
{
    Outcome out = Run(x);
    for (int repeat = 1; !out.ok && repeat <= kPrgMostRepeats; ++repeat) {
        const bool heard = module.heardProgrammer;
        if (module.repeatSink)
            module.repeatSink(CommandName(x.code), repeat, kPrgMostRepeats, out.reason);
        ++module.counters.commandsRepeated;
        if (!Prg_Resync()) {
            module.heardProgrammer = heard;
            return Noted(x, out);
        }
        out = Run(x);
    }
    return Noted(x, out);
}

Outcome RunNoted(const Exchange &x)
{
    return Noted(x, Run(x));
}

// WRITEBUFF commands of at most kPrgWriteBuffPiece bytes each, each
// verified against the checksum of its own data and repeated as needed.
bool WriteInPieces(std::uint32_t size, std::uint32_t buffAddr, const std::uint8_t *data)
{
    std::uint32_t done = 0;
    do {
        const std::uint32_t piece = std::min(size - done, kPrgWriteBuffPiece);
        PrgRequest request;
        request.size = piece;
        request.buff_addr = buffAddr + done;
        if (!RunRepeated({kCmdWriteBuff, &request, data + done, piece, Answer::EchoAndReply,
                          Prg_Checksum(data + done, piece)})
                 .ok) {
            return false;
        }
        done += piece;
    } while (done < size);
    return true;
}

}  // namespace

std::uint8_t Port()
{
    return module.port;
}

ReadLimit CurrentReadLimit()
{
    return module.readLimit;
}

}  // namespace prg

using namespace prg;

void Prg_SetPort(std::uint8_t port)
{
    module.port = port;
    module.readLimit = kOpenReadLimit;
}

int Prg_SetReadTimeout(std::uint32_t timeoutMs)
{
    if (!Com_SetReadTimeout(module.port, timeoutMs)) return 0;
    module.readLimit = ReadLimit{timeoutMs, timeoutMs};
    return 1;
}

int Prg_SetTransport(int useDpl)
{
    module.useDpl = useDpl ? 1 : 0;
    return Dpl_UpgradeSetAckResponse(module.port, module.useDpl);
}

int Prg_Ping()
{
    return Run({kCmdPing, nullptr, nullptr, 0, Answer::Echo, {}}).ok;
}

// A few PINGs. A command cut short in the device (a frame it ran twice, a
// lost byte) takes the bytes that follow as its own, or reads every command
// byte one place off; it ends when its bytes stop coming for a while. So
// before each PING after the first the line stays quiet that long.
constexpr int kResyncPings = 3;
constexpr std::uint32_t kResyncQuietMs = 2500;

int Prg_Resync()
{
    for (int k = 0; k < kResyncPings; ++k) {
        if (k > 0) prg::PauseMs(kResyncQuietMs);
        if (prg::StopAsked()) return 0;
        if (Prg_Ping()) return 1;
    }
    return 0;
}

void Prg_GetCounters(PrgCounters *counters)
{
    if (counters) *counters = module.counters;
}

void Prg_ResetCounters()
{
    module.counters = PrgCounters{};
}

void Prg_SetRepeatSink(PrgRepeatSink sink)
{
    module.repeatSink = sink;
}

void Prg_GetLastFailure(PrgFailure *failure)
{
    if (failure) *failure = module.lastFailure;
}

int Prg_HeardProgrammer()
{
    return module.heardProgrammer ? 1 : 0;
}

int Prg_GetId(std::uint16_t *hardwareId)
{
    PrgRequest request;
    Outcome out = RunRepeated({kCmdGetId, &request, nullptr, 0, Answer::EchoAndReply, {}});
    if (out.ok && hardwareId) *hardwareId = out.reply.value16;
    return out.ok;
}

int Prg_WriteBuff(std::uint32_t size, std::uint32_t buffAddr, const std::uint8_t *data)
{
    if (!data && size) return 0;
    return WriteInPieces(size, buffAddr, data) ? 1 : 0;
}

int Prg_EraseSect(std::uint32_t flashAddr, int *echo)
{
    PrgRequest request;
    request.size = kEraseGuardSize;
    request.buff_addr = kEraseGuardBuff;
    request.flash_addr = flashAddr;
    request.misc = kEraseGuardMisc;
    Outcome out = RunRepeated({kCmdEraseSect, &request, nullptr, 0, Answer::EchoAndReply, {}});
    if (echo) *echo = out.echo < 0 ? 0 : out.echo;
    return out.ok;
}

int Prg_WriteSect(std::uint32_t size, std::uint32_t buffAddr, std::uint32_t flashAddr,
                  std::uint32_t *checksum)
{
    PrgRequest request;
    request.size = size;
    request.buff_addr = buffAddr;
    request.flash_addr = flashAddr;
    request.misc = kWriteGuardMisc;
    Outcome out = RunNoted({kCmdWriteSect, &request, nullptr, 0, Answer::EchoAndReply, {}});
    if (out.ok && checksum) *checksum = out.reply.value32;
    return out.ok;
}

int Prg_Boot()
{
    PrgRequest request;
    return Run({kCmdBoot, &request, nullptr, 0, Answer::None, {}}).ok;
}
