// Direct transport: the command bytes are written to and read from the COM
// port itself.

#include <array>

#include "linnox.h"
#include "prg_transport.h"

namespace prg {
namespace {

bool SendCommand(std::uint8_t code)
{
    Com_PurgeRead(Port());  // stale input must not be taken as the echo
    return Com_Write(Port(), 1, &code) != 0;
}

bool SendRequest(const PrgRequest &request)
{
    auto wire = EncodeRequest(request);
    return Com_Write(Port(), std::uint16_t(wire.size()), wire.data()) != 0;
}

bool SendData(const std::uint8_t *data, std::uint32_t n)
{
    std::array<std::uint8_t, kDirectBlock> block;
    std::size_t used = 0;
    const std::uint32_t groups = DataWireSize(n) / std::uint32_t(kGroupWire);
    for (std::uint32_t g = 0; g < groups; ++g) {
        WireGroup wire = EncodeDataGroup(data, n, g);
        std::copy(wire.begin(), wire.end(), block.begin() + std::ptrdiff_t(used));
        used += wire.size();
        if (used == block.size() || g + 1 == groups) {
            if (!Com_Write(Port(), std::uint16_t(used), block.data())) return false;
            used = 0;
        }
    }
    return true;
}

bool Flush()
{
    return true;
}

bool ReceiveByte(std::uint8_t *byte)
{
    return Com_Read(Port(), 1, byte) != 0;
}

bool ReceiveReply(PrgReply *reply)
{
    std::array<std::uint8_t, kReplyWire> wire{};
    if (!Com_Read(Port(), std::uint16_t(wire.size()), wire.data())) return false;
    *reply = DecodeReply(wire);
    return true;
}

// The purge before the next command discards what a failed one left.
void Abandon() {}

}  // namespace

const Transport kDirectTransport{SendCommand, SendRequest,  SendData, Flush,
                                 ReceiveByte, ReceiveReply, Abandon};

}  // namespace prg
