// The firmware image reader on arbitrary images: a well-formed check, the
// record walk, byte, word and string reads, the version text and copies of
// address ranges, all within the image and the buffers given.
//
// Input: 4 bytes of address to read at (big-endian), 1 byte of capacity, then
// the image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hw_table.h"
#include "image.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

std::uint32_t BigEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5) return 0;
    const std::uint32_t address = BigEndian32(data);
    const std::uint32_t capacity = data[4];
    // A copy of exactly the image's size, so that a read past it is caught.
    const std::vector<std::uint8_t> bytes(data + 5, data + size);
    const FirmwareImage image{bytes.data(), bytes.size()};

    const int wellFormed = Img_Check(&image);
    std::size_t offset = 0;
    ImgRecord record{};
    std::size_t records = 0;
    while (Img_NextRecord(&image, &offset, &record) != 0) {
        Require(wellFormed == 1);
        Require(record.data >= bytes.data() &&
                record.data + record.length <= bytes.data() + bytes.size());
        Require(++records <= bytes.size() / kImgHeaderSize);
    }

    std::uint8_t byte = 0;
    std::uint32_t word = 0;
    Img_ReadByte(&image, address, &byte);
    Img_ReadU32(&image, address, &word, data[4] & 1);

    std::vector<char> text(capacity + 1);
    for (const std::int32_t id : {4000, 4100}) {
        Img_SetVersionSource(Hw_FindVersionLocations(id), data[4] & 1);
        if (Img_ReadString(&image, address, text.data(), capacity) == 1) {
            Require(std::memchr(text.data(), '\0', capacity) != nullptr);
        }
        if (Img_GetVersion(&image, text.data(), capacity) == 1) {
            Require(std::memchr(text.data(), '\0', capacity) != nullptr);
        }
    }
    Img_SetVersionSource(nullptr, 0);

    // The rest of the input as a version text to shorten.
    std::vector<char> version(bytes.begin(), bytes.end());
    version.push_back('\0');
    const int written = Img_ShortenVersion(text.data(), version.data(), capacity);
    Require(written >= 0 && static_cast<std::uint32_t>(written) <= capacity);
    if (written > 0) Require(text[static_cast<std::size_t>(written) - 1] == '\0');

    const std::uint32_t rangeSize = (address & 0xFFFF) + 1;
    std::vector<std::uint8_t> range(rangeSize);
    Img_CopyRange(&image, address & 0xFFFF0000u, rangeSize, range.data());
    return 0;
}
