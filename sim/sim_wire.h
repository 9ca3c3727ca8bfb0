#pragma once

// The device's side of the programmer's byte encoding: 8/7 groups, the
// request and reply blocks and the checksum. Written apart from Dunmere's
// code so that a fault on either side shows up as a disagreement.

#include <array>
#include <cstdint>
#include <span>

#include "prg_wire.h"

namespace lbtsim {

using DataGroup = std::array<std::uint8_t, prg::kGroupData>;
using WireGroup = std::array<std::uint8_t, prg::kGroupWire>;

// Wire byte i carries bit i of each data byte; data byte j sits in bit j.
WireGroup EncodeGroup(std::span<const std::uint8_t, prg::kGroupData> data);
// Bit 7 of every wire byte is ignored.
DataGroup DecodeGroup(std::span<const std::uint8_t, prg::kGroupWire> wire);

std::uint32_t Checksum(std::span<const std::uint8_t> data);

struct Request {
    std::uint32_t size = 0;      // 24 bits on the wire
    std::uint32_t buffAddr = 0;  // 24 bits on the wire
    std::uint32_t flashAddr = 0;
    std::uint32_t misc = 0;
};

Request DecodeRequest(std::span<const std::uint8_t, prg::kRequestWire> wire);

struct Reply {
    std::uint8_t value8 = 0;
    std::uint16_t value16 = 0;
    std::uint32_t value32 = 0;
};

WireGroup EncodeReply(const Reply &reply);

}  // namespace lbtsim
