#pragma once

// The firmware image built into the program as constant data.

#include "image.h"

// The image as built in, well formed or not.
const FirmwareImage &Firmware_Embedded();

// &Firmware_Embedded() when it is well formed, else null (treated as no
// image). The check runs once, on the first call; call it at start-up.
const FirmwareImage *Firmware_BuiltIn();
