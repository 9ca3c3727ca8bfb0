/*
 * Reports interface version 2.2, writing only through the non-null pointers.
 */
#include "linnox.h"

extern "C" LINNOX_API void Linnox_GetVer(uint16_t *version, uint16_t *revision)
{
    if (version) *version = 2;
    if (revision) *revision = 2;
}
