// The programmer's commands: each one a single exchange of command code,
// request block, data, echo and reply block over the selected transport.

#include <algorithm>

#include "linnox.h"
#include "prg.h"
#include "prg_transport.h"

namespace prg {
namespace {

struct ModuleState {
    std::uint8_t port = 0;
    int useDpl = 0;
    ReadLimit readLimit = kOpenReadLimit;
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
};

struct Outcome {
    bool ok = false;
    int echo = 0;  // 0 when no byte came back
    PrgReply reply;
};

Outcome Run(const Exchange &x)
{
    const Transport &t = Current();
    Outcome out;
    const bool sent = t.sendCommand(x.code) && (!x.request || t.sendRequest(*x.request)) &&
                      (!x.data || t.sendData(x.data, x.size)) && t.flush();
    if (!sent) {
        t.abandon();
        return out;
    }
    if (x.answer == Answer::None) {
        out.ok = true;
        return out;
    }
    std::uint8_t echo = 0;
    if (!t.receiveByte(&echo)) {
        t.abandon();
        return out;
    }
    out.echo = echo;
    if (echo != x.code) {
        t.abandon();
        return out;
    }
    if (x.answer == Answer::EchoAndReply && !t.receiveReply(&out.reply)) {
        t.abandon();
        return out;
    }
    out.ok = true;
    return out;
}

// One WRITEBUFF command, verified against the checksum of its own data.
bool WriteBuffOnce(std::uint32_t size, std::uint32_t buffAddr, const std::uint8_t *data)
{
    PrgRequest request;
    request.size = size;
    request.buff_addr = buffAddr;
    Outcome out = Run({kCmdWriteBuff, &request, data, size, Answer::EchoAndReply});
    return out.ok && out.reply.value32 == Prg_Checksum(data, size);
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
    return Run({kCmdPing, nullptr, nullptr, 0, Answer::Echo}).ok;
}

int Prg_GetId(std::uint16_t *hardwareId)
{
    PrgRequest request;
    Outcome out = Run({kCmdGetId, &request, nullptr, 0, Answer::EchoAndReply});
    if (out.ok && hardwareId) *hardwareId = out.reply.value16;
    return out.ok;
}

int Prg_WriteBuff(std::uint32_t size, std::uint32_t buffAddr, const std::uint8_t *data)
{
    if (!data && size) return 0;
    if (!module.useDpl) return WriteBuffOnce(size, buffAddr, data);
    // One DPL command holds at most kPrgDplMaxWriteBuff data bytes.
    std::uint32_t done = 0;
    do {
        const std::uint32_t piece = std::min(size - done, kPrgDplMaxWriteBuff);
        if (!WriteBuffOnce(piece, buffAddr + done, data + done)) return 0;
        done += piece;
    } while (done < size);
    return 1;
}

int Prg_EraseSect(std::uint32_t flashAddr, int *echo)
{
    PrgRequest request;
    request.size = kEraseGuardSize;
    request.buff_addr = kEraseGuardBuff;
    request.flash_addr = flashAddr;
    request.misc = kEraseGuardMisc;
    Outcome out = Run({kCmdEraseSect, &request, nullptr, 0, Answer::EchoAndReply});
    if (echo) *echo = out.echo;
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
    Outcome out = Run({kCmdWriteSect, &request, nullptr, 0, Answer::EchoAndReply});
    if (out.ok && checksum) *checksum = out.reply.value32;
    return out.ok;
}

int Prg_Boot()
{
    PrgRequest request;
    return Run({kCmdBoot, &request, nullptr, 0, Answer::None}).ok;
}
