/*
 * Implements the programmer protocol's byte encoding. EncodeGroup and DecodeGroup transpose bits
 * between 7 data bytes and 8 wire bytes. EncodeRequest and EncodeDataGroup build the outgoing
 * blocks from those groups, and DecodeReply splits one incoming group into reply fields.
 */
#include "prg_codec.h"

#include <algorithm>

#include "prg.h"

namespace prg {

WireGroup EncodeGroup(std::span<const std::uint8_t, kGroupData> data)
{
    WireGroup wire{};
    for (std::size_t i = 0; i < kGroupWire; ++i) {
        std::uint8_t w = 0;
        // Bit j of wire byte i is bit i of data byte j. Because j stops at 6, bit 7 of every wire
        // byte stays clear; for example, data[0] = 0x80 sets only bit 0 of wire[7].
        for (std::size_t j = 0; j < kGroupData; ++j) w |= std::uint8_t(((data[j] >> i) & 1) << j);
        wire[i] = w;
    }
    return wire;
}

DataGroup DecodeGroup(std::span<const std::uint8_t, kGroupWire> wire)
{
    DataGroup data{};
    for (std::size_t j = 0; j < kGroupData; ++j) {
        std::uint8_t d = 0;
        // This is the inverse transpose; it never reads bit 7 of a wire byte.
        for (std::size_t i = 0; i < kGroupWire; ++i) d |= std::uint8_t(((wire[i] >> j) & 1) << i);
        data[j] = d;
    }
    return data;
}

namespace {

void PutBigEndian(std::uint8_t *out, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k) out[k] = std::uint8_t(value >> (8 * (bytes - 1 - k)));
}

}  // namespace

std::array<std::uint8_t, kRequestWire> EncodeRequest(const PrgRequest &request)
{
    std::array<std::uint8_t, kRequestBytes> block{};
    // Only the low 3 bytes go out, so a size of 0x01000010 is sent as 00 00 10.
    PutBigEndian(&block[0], request.size, 3);
    PutBigEndian(&block[3], request.buff_addr, 3);
    PutBigEndian(&block[6], request.flash_addr, 4);
    PutBigEndian(&block[10], request.misc, 4);

    std::array<std::uint8_t, kRequestWire> wire{};
    // The 14-byte block is exactly two 7-byte groups, which become 16 wire bytes.
    for (std::size_t g = 0; g < 2; ++g) {
        WireGroup w = EncodeGroup(
            std::span<const std::uint8_t, kGroupData>(&block[g * kGroupData], kGroupData));
        std::copy(w.begin(), w.end(), wire.begin() + std::ptrdiff_t(g * kGroupWire));
    }
    return wire;
}

PrgReply DecodeReply(std::span<const std::uint8_t, kReplyWire> wire)
{
    DataGroup d = DecodeGroup(wire);
    PrgReply reply;
    reply.value8 = d[0];
    reply.value16 = std::uint16_t(d[1] << 8 | d[2]);
    reply.value32 = std::uint32_t(d[3]) << 24 | std::uint32_t(d[4]) << 16 |
                    std::uint32_t(d[5]) << 8 | std::uint32_t(d[6]);
    return reply;
}

WireGroup EncodeDataGroup(const std::uint8_t *data, std::uint32_t n, std::uint32_t g)
{
    DataGroup group{};
    const std::uint32_t first = g * std::uint32_t(kGroupData);
    // For n = 10 and g = 1, first is 7 and count is 3, so the group's last 4 bytes stay 00; g must
    // be below the group count.
    const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(kGroupData), n - first);
    std::copy(data + first, data + first + count, group.begin());
    return EncodeGroup(group);
}

}  // namespace prg

std::uint32_t Prg_Checksum(const std::uint8_t *data, std::uint32_t n)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += data[i];
    return sum ^ prg::kChecksumXor;
}
