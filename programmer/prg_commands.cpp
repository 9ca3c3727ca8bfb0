// Temporary: commands fail until the transports land.
#include "prg.h"

void Prg_SetPort(std::uint8_t) {}
int Prg_SetTransport(int) { return 1; }
int Prg_Ping() { return 0; }
int Prg_GetId(std::uint16_t *) { return 0; }
int Prg_WriteBuff(std::uint32_t, std::uint32_t, const std::uint8_t *) { return 0; }
int Prg_EraseSect(std::uint32_t, int *echo)
{
    if (echo) *echo = 0;
    return 0;
}
int Prg_WriteSect(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t *) { return 0; }
int Prg_Boot() { return 0; }
std::uint32_t Prg_Checksum(const std::uint8_t *data, std::uint32_t n)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += data[i];
    return sum ^ 0xAAAAAAAAu;
}
