#pragma once

// Builds a firmware image (records of big-endian address, big-endian length
// and data, ended by eight 00 bytes) from a text description. Each line is
// one directive; numbers are decimal or 0x-prefixed hex; '#' starts a
// comment:
//   fill    ADDR LEN BYTE      LEN bytes of the value BYTE
//   pattern ADDR LEN SEED      LEN pseudo-random bytes generated from SEED
//   string  ADDR "TEXT"        TEXT and a NUL (escapes: \" \\ \n)
//   pointer ADDR TARGET [le]   a 32-bit pointer, big-endian unless "le"
// Pieces may not overlap. They are sorted by address, touching pieces are
// joined, and each run of bytes becomes one record, in ascending order.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace mkfw {

// True with the image in out; false with a message naming the line.
bool BuildImage(std::istream &description, std::vector<std::uint8_t> &out, std::string &error);

}  // namespace mkfw
