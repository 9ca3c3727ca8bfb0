#include <cstdio>

#include "linnox.h"

int main()
{
    uint16_t version = 0;
    uint16_t revision = 0;
    Linnox_GetVer(&version, &revision);
    std::printf("dunmere (Linnox %u.%u)\n", version, revision);
    return 0;
}
