#include "command_bytes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "dpl_frame.h"
#include "firmware.h"
#include "hw_table.h"
#include "image.h"
#include "prg.h"
#include "prg_codec.h"

namespace reliability {

namespace {

constexpr std::int32_t kHardwareId = 4000;
constexpr std::uint32_t kCodeBytes = 1;      // the command code, and its echo
constexpr std::uint32_t kSequenceBytes = 1;  // DPL: the sequence number before the code
constexpr std::uint32_t kFrameHead = 2;      // DPL: type and length code before the piece
constexpr std::uint32_t kAckBytes = 1;       // DPL: the acknowledgement of one frame

// One command as the host sends it; WRITEBUFF once per block (DPL: per piece).
struct Send {
    Command command;
    bool hasRequest;
    std::uint32_t dataBytes;
};

const LbtHwEntry &Entry()
{
    const LbtHwEntry *entry = Hw_FindEntry(kHardwareId);
    if (entry == nullptr) std::abort();
    return *entry;
}

// The size of the first sector the image has bytes in, walked from the
// entry's first programmable address as the engine builds its sector list.
std::uint32_t FirstSectorSize(const LbtHwEntry &entry)
{
    std::uint32_t lowest = UINT32_MAX;
    std::size_t offset = 0;
    ImgRecord record{};
    while (Img_NextRecord(Firmware_BuiltIn(), &offset, &record) != 0) {
        if (record.length != 0) lowest = std::min(lowest, record.address);
    }
    std::uint32_t address = entry.progLow;
    while (address + entry.sectorSize(address) <= lowest) address += entry.sectorSize(address);
    return entry.sectorSize(address);
}

std::vector<Send> Sends()
{
    const LbtHwEntry &entry = Entry();
    std::vector<Send> sends = {
        {Command::FirstPing, false, 0},     {Command::FirstGetId, true, 0},
        {Command::SecondPing, false, 0},    {Command::SecondGetId, true, 0},
        {Command::InfoBlockErase, true, 0}, {Command::FirstSectorErase, true, 0},
    };
    // Blocks of the transfer size, each in pieces of at most
    // kPrgWriteBuffPiece bytes, each its own command.
    const std::uint32_t piece = kPrgWriteBuffPiece;
    const std::uint32_t blocks = FirstSectorSize(entry) / entry.transferSize;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        for (std::uint32_t done = 0; done < entry.transferSize; done += piece) {
            sends.push_back(
                {Command::FirstSectorWriteBuff, true, std::min(piece, entry.transferSize - done)});
        }
    }
    sends.push_back({Command::FirstSectorWrite, true, 0});
    return sends;
}

std::uint32_t FramesOf(std::uint32_t messageBytes)
{
    return static_cast<std::uint32_t>(dpl::FrameCount(messageBytes));
}

// Both directions of one command, from where each direction stands.
struct Exchange {
    HostBytes host;
    DeviceBytes device;
    std::uint32_t deviceEnd = 0;
};

Exchange Place(const Send &send, std::uint32_t hostAt, std::uint32_t deviceAt, bool dpl)
{
    const std::uint32_t sequence = dpl ? kSequenceBytes : 0;
    const std::uint32_t head = dpl ? kFrameHead : 0;
    const std::uint32_t request = send.hasRequest ? std::uint32_t(prg::kRequestWire) : 0;
    const std::uint32_t data = prg::DataWireSize(send.dataBytes);
    const std::uint32_t message = sequence + kCodeBytes + request + data;
    // PING is answered by its echo alone, every other command by its echo
    // and a reply block; answers carry no sequence number.
    const std::uint32_t reply = send.hasRequest ? std::uint32_t(prg::kReplyWire) : 0;
    const std::uint32_t answer = kCodeBytes + reply;

    Exchange e;
    e.host.start = hostAt;
    e.host.request = hostAt + head + sequence + kCodeBytes;
    e.host.data = e.host.request + request;
    e.host.dataBytes = data;
    // The device acknowledges each of the command's frames before it answers.
    const std::uint32_t acks = dpl ? FramesOf(message) * kAckBytes : 0;
    e.device.start = deviceAt + acks;
    e.device.echo = e.device.start + head;
    e.device.reply = e.device.echo + kCodeBytes;
    if (!dpl) {
        e.host.end = hostAt + message;
        e.deviceEnd = e.device.start + answer;
        return e;
    }
    const auto overhead = std::uint32_t(dpl::kFrameOverhead);
    e.host.end = hostAt + message + FramesOf(message) * overhead + FramesOf(answer) * kAckBytes;
    e.deviceEnd = e.device.start + answer + FramesOf(answer) * overhead;
    return e;
}

Exchange Find(Command command, bool dpl)
{
    std::uint32_t hostAt = 0;
    std::uint32_t deviceAt = 0;
    for (const Send &send : Sends()) {
        const Exchange e = Place(send, hostAt, deviceAt, dpl);
        if (send.command == command) return e;
        hostAt = e.host.end;
        deviceAt = e.deviceEnd;
    }
    std::abort();
}

}  // namespace

HostBytes SentBytes(Command command, bool dpl)
{
    return Find(command, dpl).host;
}

DeviceBytes AnswerBytes(Command command, bool dpl)
{
    return Find(command, dpl).device;
}

WireBit RequestWireBit(RequestField field, int bit)
{
    prg::PrgRequest plain;
    prg::PrgRequest flipped;
    (field == RequestField::FlashAddr ? flipped.flash_addr : flipped.buff_addr) = 1u << bit;
    const auto a = prg::EncodeRequest(plain);
    const auto b = prg::EncodeRequest(flipped);
    for (std::uint32_t k = 0; k < a.size(); ++k) {
        const int diff = a[k] ^ b[k];
        if (diff != 0) {
            int wireBit = 0;
            while ((diff >> wireBit) != 1) ++wireBit;
            return {k, wireBit};
        }
    }
    std::abort();
}

}  // namespace reliability
