#pragma once

// Builds firmware images in the record format for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace testimg {

struct Record {
    std::uint32_t address;
    std::vector<std::uint8_t> data;
};

inline void PutBe32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One record: its address and length, big-endian, then its bytes.
inline void AppendRecord(std::vector<std::uint8_t> &out, const Record &r)
{
    PutBe32(out, r.address);
    PutBe32(out, static_cast<std::uint32_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
}

// The records in order, ended by the empty terminator record unless
// `terminated` is false (a malformed image).
inline std::vector<std::uint8_t> Build(const std::vector<Record> &records, bool terminated = true)
{
    std::vector<std::uint8_t> out;
    for (const Record &r : records) AppendRecord(out, r);
    if (terminated) AppendRecord(out, Record{0, {}});
    return out;
}

// A record of n bytes whose values follow the address (a recognisable pattern).
inline Record Pattern(std::uint32_t address, std::uint32_t n)
{
    Record r{address, {}};
    for (std::uint32_t i = 0; i < n; ++i)
        r.data.push_back(static_cast<std::uint8_t>((address + i) * 7 + ((address + i) >> 8)));
    return r;
}

// The three version pointers at 0x011000 (big-endian) and their strings at 0x011100.
inline Record Versions(const std::string &code, const std::string &date, const std::string &time)
{
    Record r{0x011000, {}};
    const std::uint32_t base = 0x011100;
    const std::uint32_t dateAt = base + static_cast<std::uint32_t>(code.size()) + 1;
    const std::uint32_t timeAt = dateAt + static_cast<std::uint32_t>(date.size()) + 1;
    PutBe32(r.data, base);
    PutBe32(r.data, dateAt);
    PutBe32(r.data, timeAt);
    r.data.resize(0x100, 0);
    for (const std::string *s : {&code, &date, &time}) {
        r.data.insert(r.data.end(), s->begin(), s->end());
        r.data.push_back(0);
    }
    return r;
}

// Owns the bytes and the FirmwareImage view of them.
struct Image {
    explicit Image(const std::vector<Record> &records) : bytes(Build(records))
    {
        view = FirmwareImage{bytes.data(), bytes.size()};
    }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    std::vector<std::uint8_t> bytes;
    FirmwareImage view{};
};

}  // namespace testimg
