#pragma once

// Byte encoding of the programmer protocol: 7 data bytes travel as 8 wire
// bytes with bit 7 clear (wire byte i holds bit i of each data byte, data
// byte j in bit j), so that only command codes have bit 7 set.

#include <array>
#include <cstdint>
#include <span>

#include "prg_wire.h"

namespace prg {

struct PrgRequest {
    std::uint32_t size = 0;       // low 24 bits sent
    std::uint32_t buff_addr = 0;  // low 24 bits sent
    std::uint32_t flash_addr = 0;
    std::uint32_t misc = 0;
};

struct PrgReply {
    std::uint8_t value8 = 0;
    std::uint16_t value16 = 0;
    std::uint32_t value32 = 0;
};

using DataGroup = std::array<std::uint8_t, kGroupData>;
using WireGroup = std::array<std::uint8_t, kGroupWire>;

WireGroup EncodeGroup(std::span<const std::uint8_t, kGroupData> data);
DataGroup DecodeGroup(std::span<const std::uint8_t, kGroupWire> wire);

// The 14-byte request block as 16 wire bytes.
std::array<std::uint8_t, kRequestWire> EncodeRequest(const PrgRequest &request);
// The 8 wire bytes of a reply block.
PrgReply DecodeReply(std::span<const std::uint8_t, kReplyWire> wire);

// Wire bytes for n data bytes: ceil(n / 7) groups.
constexpr std::uint32_t DataWireSize(std::uint32_t n)
{
    return (n + std::uint32_t(kGroupData) - 1) / std::uint32_t(kGroupData) *
           std::uint32_t(kGroupWire);
}

// Encodes group number g of n data bytes; the last group is completed with 00.
WireGroup EncodeDataGroup(const std::uint8_t *data, std::uint32_t n, std::uint32_t g);

}  // namespace prg
