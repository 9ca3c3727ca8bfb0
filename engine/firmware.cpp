#include "firmware.h"

#include <cstdint>

// The image's bytes, put in by the assembler (engine/embed_file.cmake).
extern "C" const unsigned char kFirmwareBegin[] __asm__("dunmere_firmware_begin");
extern "C" const unsigned char kFirmwareEnd[] __asm__("dunmere_firmware_end");

const FirmwareImage &Firmware_Embedded()
{
    // The two symbols belong to no one C++ object: their distance is taken
    // as addresses.
    static const FirmwareImage image{kFirmwareBegin,
                                     reinterpret_cast<std::uintptr_t>(kFirmwareEnd) -
                                         reinterpret_cast<std::uintptr_t>(kFirmwareBegin)};
    return image;
}

const FirmwareImage *Firmware_BuiltIn()
{
    static const bool wellFormed = Img_Check(&Firmware_Embedded()) != 0;
    return wellFormed ? &Firmware_Embedded() : nullptr;
}
