/* A plain C caller of the installed Linnox: the header compiles as C and the
 * exports resolve at load time. */
#include <linnox.h>
#include <stdio.h>

int main(void)
{
    uint16_t version = 0, revision = 0;
    Dpl_Stats stats;
    int state = 0;
    Linnox_GetVer(&version, &revision);
    if (version != 2 || revision != 2) return 1;
    if (Com_Open(33, 9600) != 0) return 2;                  /* ports above 32 are refused */
    if (Com_GetDcd(0, &state) != 1 || state != 1) return 3; /* the null port */
    if (Dpl_GetStats(40, &stats) != 0) return 4;
    printf("linnox %u.%u\n", version, revision);
    return 0;
}
