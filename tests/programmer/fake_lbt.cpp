/*
 * Plays the device behind the serial and DPL functions that the programmer calls. Every Com_Write
 * or Dpl_UpgradeSendMsg is recorded and appended to the pending bytes. Parse then cuts whole
 * commands out of those bytes, records them and hands each to Answer. Answer puts the echo and the
 * encoded reply either into the direct input queue or as messages into the upgrade ring, where
 * Com_Read and Dpl_UpgradePollMsg hand them back. All state lives in one Lbt, so each test calls
 * Reset first.
 */
#include "fake_lbt.h"

#include <algorithm>
#include <cstring>

#include "linnox.h"
#include "prg_checksum_ref.h"
#include "sim_wire.h"

namespace fake {
namespace {

// The single instance every function here shares; Reset overwrites it whole, scripts and records
// alike.
Lbt device;

// Every code but PING carries a 16-byte encoded request block after its header.
bool NeedsRequest(std::uint8_t code)
{
    return code != 0x80;
}

// Reads n bytes big-endian from position at; for example 01 02 03 with n = 3 gives 0x010203.
std::uint32_t Field(const std::vector<std::uint8_t> &b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | b[at + std::size_t(k)];
    return v;
}

// Parse pushes the command before calling this, so index is its position in commands. A per-index
// script overrides the per-code one, and BOOT (0xC6) is never answered.
void Answer(const Command &c)
{
    fake::Answer a = device.answers.count(c.code) ? device.answers[c.code] : fake::Answer{};
    const int index = int(device.commands.size()) - 1;
    if (device.answerByIndex.count(index)) a = device.answerByIndex[index];
    if (a.silent || c.code == 0xC6) return;

    std::vector<std::uint8_t> out = a.raw;
    if (out.empty()) out.push_back(std::uint8_t(a.echo < 0 ? c.code : a.echo));
    // The reply block decodes to seven bytes: 00, value16 high and low, then value32 big-endian.
    // For WRITEBUFF, value32 is the reference checksum of the data received, so flipValue32 is the
    // only way to make that answer wrong.
    if (a.raw.empty() && c.code != 0x80 && !a.noReply) {
        std::uint32_t v32 = a.value32;
        if (c.code == 0x85) v32 = RefChecksum(c.data);
        v32 ^= a.flipValue32;
        std::vector<std::uint8_t> block{0x00,
                                        std::uint8_t(a.value16 >> 8),
                                        std::uint8_t(a.value16),
                                        std::uint8_t(v32 >> 24),
                                        std::uint8_t(v32 >> 16),
                                        std::uint8_t(v32 >> 8),
                                        std::uint8_t(v32)};
        auto wire = Encode7(block);
        out.insert(out.end(), wire.begin(), wire.end());
    }
    // The direct transport sees one continuous byte stream, so no split or delay applies.
    if (!device.dpl) {
        device.input.insert(device.input.end(), out.begin(), out.end());
        return;
    }
    // Polls report an empty ring until this time, even for messages queued earlier.
    if (a.delayMs > 0) {
        device.ringReadyAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(a.delayMs);
    }
    // For example, 9 bytes with split {1} give messages of 1 and 8 bytes. With split {1, 3, 5} the
    // 9 bytes give 1, 3 and 5, and split pieces past the end are ignored.
    std::size_t at = 0;
    for (std::size_t piece : device.replySplit) {
        if (at >= out.size()) break;
        std::size_t n = std::min(piece, out.size() - at);
        device.upgradeRing.emplace_back(out.begin() + long(at), out.begin() + long(at + n));
        at += n;
    }
    if (at < out.size()) device.upgradeRing.emplace_back(out.begin() + long(at), out.end());
}

// Consumes complete commands from the pending bytes.
void Parse()
{
    for (;;) {
        auto &p = device.pending;
        // In DPL each command starts with a sequence byte before its code.
        const std::size_t head = device.dpl ? 2 : 1;
        if (p.size() < head) return;
        const std::uint8_t code = p[head - 1];
        Command c;
        c.sequence = device.dpl ? p[0] : -1;
        c.code = code;
        std::size_t need = head + (NeedsRequest(code) ? 16 : 0);
        if (p.size() < need) return;
        if (NeedsRequest(code)) {
            auto block = Decode8({p.begin() + long(head), p.begin() + long(head + 16)});
            c.size = Field(block, 0, 3);
            c.buffAddr = Field(block, 3, 3);
            c.flashAddr = Field(block, 6, 4);
            c.misc = Field(block, 10, 4);
        }
        // Data goes in 7-byte groups of 8 wire bytes each. For example, size 100 gives 15 groups
        // and 120 wire bytes, which decode to 105 bytes: 100 of data and 5 of filler.
        if (code == 0x85) {
            const std::size_t wire = (c.size + 6) / 7 * 8;
            // An incomplete command stays in pending until a later write completes it.
            if (p.size() < need + wire) return;
            c.wireData.assign(p.begin() + long(need), p.begin() + long(need + wire));
            auto decoded = Decode8(c.wireData);
            c.data.assign(decoded.begin(), decoded.begin() + long(c.size));
            c.filler.assign(decoded.begin() + long(c.size), decoded.end());
            need += wire;
        }
        p.erase(p.begin(), p.begin() + long(need));
        device.commands.push_back(c);
        Answer(device.commands.back());
    }
}

void CheckPort(std::uint8_t port)
{
    if (port != device.expectedPort) ++device.wrongPortCalls;
}

}  // namespace

Lbt &Device()
{
    return device;
}

void Reset(bool dpl)
{
    device = Lbt{};
    device.dpl = dpl;
}

std::vector<std::uint8_t> Encode7(const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> wire;
    for (std::size_t g = 0; g < data.size(); g += prg::kGroupData) {
        lbtsim::DataGroup group{};  // the last group is completed with 00
        std::copy_n(data.begin() + static_cast<long>(g), std::min(group.size(), data.size() - g),
                    group.begin());
        const lbtsim::WireGroup encoded = lbtsim::EncodeGroup(group);
        wire.insert(wire.end(), encoded.begin(), encoded.end());
    }
    return wire;
}

std::vector<std::uint8_t> Decode8(const std::vector<std::uint8_t> &wire)
{
    std::vector<std::uint8_t> data;
    // Trailing bytes short of a whole wire group are dropped.
    for (std::size_t g = 0; g + prg::kGroupWire <= wire.size(); g += prg::kGroupWire) {
        const lbtsim::DataGroup decoded = lbtsim::DecodeGroup(
            std::span<const std::uint8_t, prg::kGroupWire>(&wire[g], prg::kGroupWire));
        data.insert(data.end(), decoded.begin(), decoded.end());
    }
    return data;
}

}  // namespace fake

using fake::device;

extern "C" {

int Com_Write(uint8_t port, uint16_t length, const uint8_t *data)
{
    fake::CheckPort(port);
    const int index = int(device.writes.size());
    // A failed write is still recorded but never reaches the parser.
    device.writes.emplace_back(data, data + length);
    if (index == device.failWriteAt) return 0;
    device.pending.insert(device.pending.end(), data, data + length);
    fake::Parse();
    return 1;
}

int Com_Read(uint8_t port, uint16_t length, uint8_t *buffer)
{
    fake::CheckPort(port);
    ++device.reads;
    std::size_t n = std::min<std::size_t>(length, device.input.size());
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = device.input.front();
        device.input.pop_front();
    }
    // A short read still consumes the bytes that were there, yet reports failure.
    return n == length;
}

int Com_SetReadTimeout(uint8_t port, uint32_t timeout)
{
    fake::CheckPort(port);
    device.readTimeouts.push_back(timeout);
    return 1;
}

int Com_PurgeRead(uint8_t port)
{
    fake::CheckPort(port);
    ++device.purges;
    // Only the direct input is purged; the DPL ring is untouched.
    device.input.clear();
    return 1;
}

int Dpl_UpgradeSendMsg(uint8_t port, uint16_t length, const uint8_t *data)
{
    fake::CheckPort(port);
    const int index = int(device.messages.size());
    device.messages.emplace_back(data, data + length);
    if (index == device.failSendAt) return 0;
    device.pending.insert(device.pending.end(), data, data + length);
    fake::Parse();
    return 1;
}

int Dpl_UpgradePollMsg(uint8_t port, uint16_t *length, uint8_t *buffer)
{
    fake::CheckPort(port);
    ++device.polls;
    if (device.upgradeRing.empty()) return 0;
    if (std::chrono::steady_clock::now() < device.ringReadyAt) return 0;
    // Hands out exactly one queued message per successful poll.
    auto &m = device.upgradeRing.front();
    *length = uint16_t(m.size());
    std::memcpy(buffer, m.data(), m.size());
    device.upgradeRing.pop_front();
    return 1;
}

int Dpl_UpgradeSetAckResponse(uint8_t port, int accept)
{
    // The port is recorded here but not checked against expectedPort.
    device.ackResponses.emplace_back(port, accept);
    return device.ackResult;
}

}  // extern "C"
