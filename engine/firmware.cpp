#include "firmware.h"

const FirmwareImage *Firmware_BuiltIn()
{
    static const bool wellFormed = Img_Check(&Firmware) != 0;
    return wellFormed ? &Firmware : nullptr;
}
