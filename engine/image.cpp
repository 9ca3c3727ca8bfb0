/*
 * Reads a firmware image laid out as records, each a header holding a big-endian address and
 * length followed by that many data bytes, with an all-zero header ending the list. Each public
 * reader runs Img_Check over the whole image once, then walks it through the unchecked NextRecord
 * as often as it needs. Version reads depend on module state that Img_SetVersionSource must have
 * set first. Img_ShortenVersion fits a version string into a caller's buffer by cutting it at '-'
 * boundaries.
 */
#include "image.h"

#include <cstring>

#include "hw_table.h"

namespace {

// Set by the connection check; read by Img_ReadString and Img_GetVersion.
const LbtVersionLocations *versionLocations = nullptr;
// Byte order of the string pointer that Img_ReadString reads, 1 for little-endian and 0 for
// big-endian.
int pointersLittleEndian = 0;

// Img_GetVersion fails on a version string whose length plus NUL exceeds this.
constexpr std::uint32_t kVersionWorkSize = 1000;

std::uint32_t BigEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// Img_NextRecord without the check of the whole image: each public call
// checks the image once, then walks it as often as it needs.
bool NextRecord(const FirmwareImage *image, std::size_t *offset, ImgRecord *record)
{
    // Split into two tests so that size - offset is never taken when offset is past the end, which
    // would wrap the unsigned value.
    if (image->size < *offset) return false;
    if (image->size - *offset < kImgHeaderSize) return false;
    const std::uint8_t *header = image->bytes + *offset;
    std::uint32_t address = BigEndian32(header);
    std::uint32_t length = BigEndian32(header + 4);
    // The terminator ends the walk, and the offset is left pointing at it.
    if (address == 0 && length == 0) return false;
    if (length > image->size - *offset - kImgHeaderSize) return false;
    *record = ImgRecord{address, length, header + kImgHeaderSize};
    *offset += kImgHeaderSize + length;
    return true;
}

// Offset of the data byte for address in the image block, found in the first
// record covering it; false if none does. The image must have been checked.
bool FindByte(const FirmwareImage *image, std::uint32_t address, std::size_t *position)
{
    std::size_t offset = 0;
    ImgRecord record{};
    while (NextRecord(image, &offset, &record)) {
        // Written as a difference so that a record reaching the top of the 32-bit address space
        // cannot overflow address + length.
        if (record.address <= address && address - record.address < record.length) {
            *position = std::size_t(record.data - image->bytes) + (address - record.address);
            return true;
        }
    }
    return false;
}

// Img_ReadByte and Img_ReadU32 on an image that has been checked.
bool ReadByte(const FirmwareImage *image, std::uint32_t address, std::uint8_t *value)
{
    std::size_t position = 0;
    if (!FindByte(image, address, &position)) return false;
    *value = image->bytes[position];
    return true;
}

bool ReadU32(const FirmwareImage *image, std::uint32_t address, std::uint32_t *value,
             int littleEndian)
{
    std::size_t position = 0;
    if (!FindByte(image, address, &position)) return false;
    // A checked image has at least a header after every data byte.
    if (image->size - position < 4) return false;
    const std::uint8_t *b = image->bytes + position;
    // The caller picks the byte order per read, because pointers inside the image may differ from
    // the header's big-endian format.
    if (littleEndian) {
        *value = std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 |
                 std::uint32_t(b[0]);
    } else {
        *value = BigEndian32(b);
    }
    return true;
}

}  // namespace

int Img_Check(const FirmwareImage *image)
{
    if (!image || !image->bytes) return 0;
    std::size_t offset = 0;
    for (;;) {
        // Offset never passes size here, because each length was checked against the bytes that
        // remained; running out of bytes before the terminator makes the image invalid.
        if (image->size - offset < kImgHeaderSize) return 0;
        std::uint32_t address = BigEndian32(image->bytes + offset);
        std::uint32_t length = BigEndian32(image->bytes + offset + 4);
        offset += kImgHeaderSize;
        if (address == 0 && length == 0) return 1;
        if (length > image->size - offset) return 0;
        offset += length;
    }
}

int Img_NextRecord(const FirmwareImage *image, std::size_t *offset, ImgRecord *record)
{
    // The full check runs only when a walk starts at offset 0; later calls trust the offset they
    // were handed back.
    if (*offset == 0 && !Img_Check(image)) return 0;
    if (!image || !image->bytes) return 0;
    return NextRecord(image, offset, record) ? 1 : 0;
}

void Img_SetVersionSource(const LbtVersionLocations *locations, int littleEndian)
{
    versionLocations = locations;
    pointersLittleEndian = littleEndian ? 1 : 0;
}

int Img_ReadByte(const FirmwareImage *image, std::uint32_t address, std::uint8_t *value)
{
    return Img_Check(image) && ReadByte(image, address, value) ? 1 : 0;
}

int Img_ReadU32(const FirmwareImage *image, std::uint32_t address, std::uint32_t *value,
                int littleEndian)
{
    return Img_Check(image) && ReadU32(image, address, value, littleEndian) ? 1 : 0;
}

int Img_ReadString(const FirmwareImage *image, std::uint32_t pointerAddress, char *buffer,
                   std::uint32_t capacity)
{
    if (!Img_Check(image)) return 0;
    std::uint32_t start = 0;
    if (!ReadU32(image, pointerAddress, &start, pointersLittleEndian)) return 0;
    // The string must end with a NUL within capacity and lie wholly in the records; a gap or a
    // missing NUL returns 0.
    for (std::uint32_t k = 0; k < capacity; ++k) {
        std::uint8_t byte = 0;
        if (!ReadByte(image, start + k, &byte)) return 0;
        buffer[k] = char(byte);
        if (byte == 0) return 1;
    }
    return 0;
}

int Img_GetVersion(const FirmwareImage *image, char *text, std::uint32_t capacity)
{
    // With no source set by Img_SetVersionSource, there is no known version address.
    if (!versionLocations) return 0;
    char work[kVersionWorkSize];
    if (!Img_ReadString(image, versionLocations->codeVersionAt, work, kVersionWorkSize)) return 0;
    // Too little room for even "..." leaves text unwritten: that is no version.
    return Img_ShortenVersion(text, work, capacity) > 0 ? 1 : 0;
}

int Img_ShortenVersion(char *text, const char *version, std::uint32_t capacity)
{
    if (!text || !version) return 0;
    const std::size_t len = std::strlen(version);
    // The whole string fits with its NUL, and the return counts the NUL.
    if (len < capacity) {
        std::memcpy(text, version, len + 1);
        return int(len + 1);
    }
    // Fewer than 4 bytes cannot hold "..." and the NUL.
    if (capacity < 4) return 0;

    // Whole parts are kept from both ends, one part at a time, head first;
    // room counts what is left of the capacity besides "..." and the NUL.
    std::size_t room = capacity - 4;
    std::size_t head = 0;
    std::size_t tail = 0;
    bool headGrows = true;
    bool tailGrows = true;
    // For example, "AB-CD-EF-GH" with capacity 10 gives room 6: the head takes "AB-" (room 3) and
    // the tail takes "-GH" (room 0), so the result is "AB-...-GH" and the function returns 10.
    while (headGrows || tailGrows) {
        if (headGrows) {
            for (std::size_t i = 1;; ++i) {
                if (i > room) {
                    headGrows = false;
                    break;
                }
                if (version[head + i - 1] == '-') {
                    head += i;
                    room -= i;
                    break;
                }
            }
        }
        if (tailGrows) {
            for (std::size_t j = 1;; ++j) {
                if (j > room) {
                    tailGrows = false;
                    break;
                }
                if (version[len - tail - j] == '-') {
                    tail += j;
                    room -= j;
                    break;
                }
            }
        }
    }
    std::memcpy(text, version, head);
    std::memcpy(text + head, "...", 3);
    std::memcpy(text + head + 3, version + len - tail, tail);
    text[head + 3 + tail] = '\0';
    // Bytes written, counting the NUL.
    return int(head + tail + 4);
}

int Img_CopyRange(const FirmwareImage *image, std::uint32_t address, std::uint32_t size,
                  std::uint8_t *buffer)
{
    if (!Img_Check(image)) return 0;
    // The range is computed in 64 bits so that address + size cannot wrap.
    const std::uint64_t first = address;
    const std::uint64_t end = first + size;
    std::size_t offset = 0;
    ImgRecord record{};
    // Each record overlapping the range copies its part, and a later record overwrites an earlier
    // one where they overlap. Bytes that no record covers keep whatever the buffer held, and the
    // function still returns 1.
    while (NextRecord(image, &offset, &record)) {
        const std::uint64_t recordEnd = std::uint64_t(record.address) + record.length;
        const std::uint64_t from = record.address > first ? record.address : first;
        const std::uint64_t to = recordEnd < end ? recordEnd : end;
        if (from >= to) continue;
        std::memcpy(buffer + (from - first), record.data + (from - record.address),
                    std::size_t(to - from));
    }
    return 1;
}
