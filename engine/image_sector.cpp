/*
 * Copies the image bytes that lie in one sector into a buffer, and returns 0 when there is no
 * sector.
 */
#include "image.h"
#include "upg.h"

int Img_CopySector(const FirmwareImage *image, const SectorEntry *sector, std::uint8_t *buffer)
{
    if (!sector) return 0;
    return Img_CopyRange(image, sector->address, sector->size, buffer);
}
