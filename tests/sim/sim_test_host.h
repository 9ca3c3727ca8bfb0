/*
 * Builds the host-side byte streams a test sends to the simulated device and reads its answers
 * back. Command packs the four request fields into 14 big-endian bytes. Groups then encodes them
 * in wire groups through lbtsim::EncodeGroup. Erase, WriteBuff and WriteSect are thin wrappers
 * that fill in the guard constants or append data groups. ParseAnswer checks a received
 * echo-plus-reply and decodes the reply group for value32.
 */
#pragma once

// Host-side helpers for driving a simulated device in tests: command bytes
// built field by field.

#include <cstdint>
#include <vector>

#include "prg_wire.h"
#include "sim_wire.h"

namespace simtest {

inline std::vector<std::uint8_t> Groups(const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> out;
    // Data is cut into kGroupData-sized chunks, one encoded group each. A short final chunk is
    // zero-padded because g is value-initialised. Empty data yields no bytes.
    for (std::size_t k = 0; k < data.size(); k += prg::kGroupData) {
        lbtsim::DataGroup g{};
        for (std::size_t j = 0; j < prg::kGroupData && k + j < data.size(); ++j) g[j] = data[k + j];
        lbtsim::WireGroup w = lbtsim::EncodeGroup(g);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

inline std::vector<std::uint8_t> Command(std::uint8_t code, std::uint32_t size = 0,
                                         std::uint32_t buff = 0, std::uint32_t flash = 0,
                                         std::uint32_t misc = 0)
{
    std::vector<std::uint8_t> out{code};
    if (code == prg::kCmdPing) return out;
    // Only the low 24 bits of size and buff are sent, while flash and misc keep all 32. Each field
    // goes high byte first.
    std::vector<std::uint8_t> raw{
        static_cast<std::uint8_t>(size >> 16),  static_cast<std::uint8_t>(size >> 8),
        static_cast<std::uint8_t>(size),        static_cast<std::uint8_t>(buff >> 16),
        static_cast<std::uint8_t>(buff >> 8),   static_cast<std::uint8_t>(buff),
        static_cast<std::uint8_t>(flash >> 24), static_cast<std::uint8_t>(flash >> 16),
        static_cast<std::uint8_t>(flash >> 8),  static_cast<std::uint8_t>(flash),
        static_cast<std::uint8_t>(misc >> 24),  static_cast<std::uint8_t>(misc >> 16),
        static_cast<std::uint8_t>(misc >> 8),   static_cast<std::uint8_t>(misc)};
    auto g = Groups(raw);
    out.insert(out.end(), g.begin(), g.end());
    return out;
}

inline std::vector<std::uint8_t> Erase(std::uint32_t flash)
{
    return Command(prg::kCmdEraseSect, prg::kEraseGuardSize, prg::kEraseGuardBuff, flash,
                   prg::kEraseGuardMisc);
}

inline std::vector<std::uint8_t> WriteBuff(std::uint32_t buff,
                                           const std::vector<std::uint8_t> &data)
{
    auto out = Command(prg::kCmdWriteBuff, static_cast<std::uint32_t>(data.size()), buff);
    auto g = Groups(data);
    out.insert(out.end(), g.begin(), g.end());
    return out;
}

inline std::vector<std::uint8_t> WriteSect(std::uint32_t size, std::uint32_t buff,
                                           std::uint32_t flash)
{
    return Command(prg::kCmdWriteSect, size, buff, flash, prg::kWriteGuardMisc);
}

struct Answer {
    bool ok = false;  // echo followed by a reply block
    std::uint8_t first = 0;
    lbtsim::DataGroup reply{};
    // Reads reply bytes 3 to 6 as a big-endian word. For a reply encoded from {0x11, 0x0FA0,
    // 0xAABBCCDD} this gives 0xAABBCCDD.
    std::uint32_t value32() const
    {
        return (std::uint32_t{reply[3]} << 24) | (std::uint32_t{reply[4]} << 16) |
               (std::uint32_t{reply[5]} << 8) | reply[6];
    }
};

inline Answer ParseAnswer(const std::vector<std::uint8_t> &bytes, std::uint8_t code)
{
    Answer a;
    if (bytes.empty()) return a;
    a.first = bytes[0];
    // A good answer is exactly the echoed command code followed by one wire group. Anything else
    // leaves ok false and reply zeroed, but first still records the first byte seen, for
    // diagnostics.
    if (bytes.size() == 1 + prg::kReplyWire && bytes[0] == code) {
        lbtsim::WireGroup w{};
        std::copy(bytes.begin() + 1, bytes.end(), w.begin());
        a.reply = lbtsim::DecodeGroup(w);
        a.ok = true;
    }
    return a;
}

}  // namespace simtest
