/*
 * Builds and checks the 256-byte info block. BuildAt zeroes the block, then writes the signature
 * at offset 0, the programmer version at offset 9 and the date text at offset 11, and finally
 * calls Seal to store the checksum. IsValid recomputes the same checksum, so any byte changed
 * after sealing must be followed by another InfoBlock_Seal.
 */
#include "info_block.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Occupies offsets 0-8, so the version bytes follow at offset 9.
constexpr std::array<std::uint8_t, 9> kSignature{0x49, 0x4E, 0x46, 0x4F, 0x00,
                                                 0xE3, 0xE4, 0xEC, 0xE5};
constexpr std::size_t kVersionOffset = 9;
constexpr std::size_t kDateLength = 24;
constexpr std::uint16_t kChecksumXor = 0xAAAA;

// English names regardless of the locale, as the device's tools read them.
constexpr std::array<const char *, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Sums bytes 0-253 modulo 65536 and XORs the total with 0xAAAA; for example, a block with only
// byte 0 set to 1 gives 0xAAAB, stored as AB then AA.
std::uint16_t Checksum(const std::uint8_t *block)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < kInfoChecksumOffset; ++i) sum = std::uint16_t(sum + block[i]);
    return std::uint16_t(sum ^ kChecksumXor);
}

// "Www Mmm dd hh:mm:ss yyyy" with a two-digit day; 24 characters.
void FormatDate(std::uint8_t *out, std::time_t when)
{
    std::tm local{};
    // On failure the date field keeps the zeros the builder wrote.
    if (!localtime_r(&when, &local)) return;
    char text[64];
    int year = local.tm_year + 1900;
    // Clamping keeps the year to four digits, so the text stays exactly 24 characters.
    if (year < 0) year = 0;
    if (year > 9999) year = 9999;
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d",
                  kDays[std::size_t(local.tm_wday) % kDays.size()],
                  kMonths[std::size_t(local.tm_mon) % kMonths.size()], local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, year);
    // Copies only the 24 characters without a NUL, so byte 35 stays zero.
    std::memcpy(out, text, kDateLength);
}

}  // namespace

std::uint8_t *InfoBlock_BuildAt(std::uint8_t *block, std::time_t when)
{
    std::memset(block, 0, kInfoBlockSize);
    std::memcpy(block, kSignature.data(), kSignature.size());
    block[kVersionOffset] = kProgVersionMajor;
    block[kVersionOffset + 1] = kProgVersionMinor;
    FormatDate(block + kInfoDateOffset, when);
    InfoBlock_Seal(block);
    return block;
}

std::uint8_t *InfoBlock_Build(std::uint8_t *block)
{
    return InfoBlock_BuildAt(block, std::time(nullptr));
}

void InfoBlock_Seal(std::uint8_t *block)
{
    std::uint16_t sum = Checksum(block);
    block[kInfoChecksumOffset] = std::uint8_t(sum & 0xFF);
    block[kInfoChecksumOffset + 1] = std::uint8_t(sum >> 8);
}

int InfoBlock_IsValid(const std::uint8_t *block)
{
    if (std::memcmp(block, kSignature.data(), kSignature.size()) != 0) return 0;
    if (block[kVersionOffset] != kProgVersionMajor) return 0;
    if (block[kVersionOffset + 1] != kProgVersionMinor) return 0;
    std::uint16_t sum = Checksum(block);
    return block[kInfoChecksumOffset] == (sum & 0xFF) &&
           block[kInfoChecksumOffset + 1] == (sum >> 8);
}
