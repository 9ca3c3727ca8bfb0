#pragma once

// The device's own view of its flash: which sector layout and info block
// address a hardware ID has, and how to judge the info block found there.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lbtsim {

inline constexpr std::uint32_t kFlashSize = 0x800000;  // 8 MiB
inline constexpr std::uint32_t kSmallSector = 0x2000;
inline constexpr std::uint32_t kLargeSector = 0x10000;
inline constexpr std::uint32_t kInfoBlockBytes = 256;

enum class LayoutKind { DualBoot, TopBoot };

struct Sector {
    std::uint32_t index = 0;
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

class FlashLayout {
   public:
    explicit FlashLayout(LayoutKind kind) : kind_(kind) {}

    // Devices whose ID no table entry knows still have a flash: dual boot.
    static FlashLayout ForHardwareId(std::uint16_t id);

    LayoutKind Kind() const { return kind_; }
    std::uint32_t SectorCount() const;
    // The sector containing the address, or none past the end of the flash.
    std::optional<Sector> SectorAt(std::uint32_t address) const;
    std::optional<Sector> SectorByIndex(std::uint32_t index) const;

   private:
    LayoutKind kind_;
};

// Address of the info block for a hardware ID, none when the ID is unknown.
std::optional<std::uint32_t> InfoBlockAddress(std::uint16_t id);

struct InfoBlockCheck {
    bool signatureOk = false;
    bool versionOk = false;  // written by programmer version 4.2
    bool checksumOk = false;
    std::string date;         // the 24 date characters, as found
    std::string codeVersion;  // printable part of each string field
    std::string buildDate;
    std::string buildTime;
    bool Valid() const { return signatureOk && versionOk && checksumOk; }
};

InfoBlockCheck CheckInfoBlock(std::span<const std::uint8_t, kInfoBlockBytes> block);

}  // namespace lbtsim
