/*
 * Packs and unpacks the programmer's bit-transposed groups, decodes the request block from two
 * groups into big-endian fields, and encodes replies into one group.
 */
#include "sim_wire.h"

#include <algorithm>

namespace lbtsim {

WireGroup EncodeGroup(std::span<const std::uint8_t, prg::kGroupData> data)
{
    WireGroup wire{};
    // Transposes bits: wire byte i takes bit i of data byte j into its bit j; e.g. data byte 0
    // equal to 0x01 sets only bit 0 of wire byte 0.
    for (std::size_t i = 0; i < prg::kGroupWire; ++i) {
        std::uint8_t w = 0;
        for (std::size_t j = 0; j < prg::kGroupData; ++j) {
            w |= static_cast<std::uint8_t>(((data[j] >> i) & 1u) << j);
        }
        wire[i] = w;
    }
    return wire;
}

DataGroup DecodeGroup(std::span<const std::uint8_t, prg::kGroupWire> wire)
{
    DataGroup data{};
    for (std::size_t j = 0; j < prg::kGroupData; ++j) {
        std::uint8_t d = 0;
        for (std::size_t i = 0; i < prg::kGroupWire; ++i) {
            d |= static_cast<std::uint8_t>(((wire[i] >> j) & 1u) << i);
        }
        data[j] = d;
    }
    return data;
}

std::uint32_t Checksum(std::span<const std::uint8_t> data)
{
    std::uint32_t sum = 0;
    // The sum wraps modulo 2^32 before the XOR.
    for (std::uint8_t b : data) sum += b;
    return sum ^ prg::kChecksumXor;
}

namespace {

std::uint32_t BigEndian(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t v = 0;
    // Most significant byte first: bytes 01 02 03 give 0x010203.
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

}  // namespace

Request DecodeRequest(std::span<const std::uint8_t, prg::kRequestWire> wire)
{
    std::array<std::uint8_t, prg::kRequestBytes> raw{};
    DataGroup first = DecodeGroup(wire.first<prg::kGroupWire>());
    DataGroup second = DecodeGroup(wire.last<prg::kGroupWire>());
    std::copy(first.begin(), first.end(), raw.begin());
    std::copy(second.begin(), second.end(), raw.begin() + prg::kGroupData);
    Request r;
    // Fields sit back to back: size in bytes 0-2, buffer address 3-5, flash address 6-9, misc
    // 10-13.
    r.size = BigEndian(&raw[0], 3);
    r.buffAddr = BigEndian(&raw[3], 3);
    r.flashAddr = BigEndian(&raw[6], 4);
    r.misc = BigEndian(&raw[10], 4);
    return r;
}

WireGroup EncodeReply(const Reply &reply)
{
    DataGroup raw{};
    // Reply layout: value8 in byte 0, value16 big-endian in bytes 1-2, value32 big-endian in bytes
    // 3-6.
    raw[0] = reply.value8;
    raw[1] = static_cast<std::uint8_t>(reply.value16 >> 8);
    raw[2] = static_cast<std::uint8_t>(reply.value16);
    for (int k = 0; k < 4; ++k) {
        raw[3 + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(reply.value32 >> (24 - 8 * k));
    }
    return EncodeGroup(raw);
}

}  // namespace lbtsim
