#pragma once

// Read operations on a firmware image: records of a big-endian 32-bit flash
// address, a big-endian 32-bit length and that many bytes, ended by a header
// of eight 00 bytes. The image is never changed.
//
// Every operation first checks that the block is well formed (each record
// lies inside the block and the terminating header is present); an image
// that is not, or no image (null), makes every operation fail.

#include <cstddef>
#include <cstdint>

struct LbtVersionLocations;

struct FirmwareImage {
    const std::uint8_t *bytes;
    std::size_t size;
};

struct ImgRecord {
    std::uint32_t address;
    std::uint32_t length;
    const std::uint8_t *data;
};

inline constexpr std::size_t kImgHeaderSize = 8;

// 1 when the image is present and well formed.
int Img_Check(const FirmwareImage *image);

// Record walk: start with *offset = 0; each call gives the next record and
// advances *offset. 0 at the terminating header, or when the image is not
// well formed (checked on the first call).
int Img_NextRecord(const FirmwareImage *image, std::size_t *offset, ImgRecord *record);

// Device identified by the last successful connection check: where the
// version pointers lie and their byte order. The connection check sets it
// when it identifies a device and clears it (null) when a check starts.
void Img_SetVersionSource(const LbtVersionLocations *locations, int pointersLittleEndian);

// The byte for the address from the first record that covers it.
int Img_ReadByte(const FirmwareImage *image, std::uint32_t address, std::uint8_t *value);

// The byte for the address and the three bytes stored after it in the image,
// most significant first (littleEndian 0) or least significant first (1).
int Img_ReadU32(const FirmwareImage *image, std::uint32_t address, std::uint32_t *value,
                int littleEndian);

// Follows the pointer stored at pointerAddress (byte order of the version
// source) and copies the string there, NUL included; 1 only when the whole
// string fitted in capacity bytes. Bytes copied before a failure stay.
int Img_ReadString(const FirmwareImage *image, std::uint32_t pointerAddress, char *buffer,
                   std::uint32_t capacity);
inline int Img_ReadString(const FirmwareImage *image, std::uint32_t pointerAddress,
                          std::uint8_t *buffer, std::uint32_t capacity)
{
    return Img_ReadString(image, pointerAddress, reinterpret_cast<char *>(buffer), capacity);
}

// The CP code version string, shortened to capacity bytes with its NUL; 0
// without a version source or when the string cannot be read.
int Img_GetVersion(const FirmwareImage *image, char *text, std::uint32_t capacity);
inline int Img_GetVersion(const FirmwareImage *image, std::uint8_t *text, std::uint32_t capacity)
{
    return Img_GetVersion(image, reinterpret_cast<char *>(text), capacity);
}

// Copies version into text, keeping whole '-'-separated parts from its start
// and end with "..." between them when it needs more than capacity bytes.
// Returns the bytes written, NUL included; 0 when nothing was written.
int Img_ShortenVersion(char *text, const char *version, std::uint32_t capacity);

// Stores every image byte whose address lies in [address, address + size)
// at buffer[a - address]; other bytes stay as they are, and a byte covered
// twice keeps the later record's value.
int Img_CopyRange(const FirmwareImage *image, std::uint32_t address, std::uint32_t size,
                  std::uint8_t *buffer);
