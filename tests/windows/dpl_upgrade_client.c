/* A plain C program linked against linnox.dll's import library: opens a DPL
 * link on the port LINNOX_TEST_PORT names, where the simulated LBT runs its
 * flash programmer, and pings it on the Upgrade channel: a message of the
 * command's sequence number and PING (0x80), answered by 0x80. Exit status 0
 * when the answer came; each failure has its own status. */
#include <linnox.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

enum { kPing = 0x80, kBaud = 115200, kWaitMs = 10000, kPollPauseMs = 5 };

/* Waits for the next Upgrade message and reports whether it holds a ping's
 * answer. */
static int PingAnswered(uint8_t port)
{
    uint8_t message[512];
    DWORD waited = 0;
    for (; waited < kWaitMs; waited += kPollPauseMs) {
        uint16_t length = 0;
        if (Dpl_UpgradePollMsg(port, &length, message)) {
            for (uint16_t i = 0; i < length; ++i) {
                if (message[i] == kPing) return 1;
            }
        }
        Sleep(kPollPauseMs);
    }
    return 0;
}

int main(void)
{
    const char *name = getenv("LINNOX_TEST_PORT");
    const uint8_t port = (uint8_t)(name != NULL ? atoi(name) : 0);
    if (port == 0) return 10;
    if (Dpl_Open(port, kBaud) != 1) return 11;
    if (Dpl_UpgradeSetAckResponse(port, 1) != 1) return 12;
    for (uint8_t sequence = 0; sequence < 3; ++sequence) {
        const uint8_t command[2] = {sequence, kPing};
        if (Dpl_UpgradeSendMsg(port, sizeof command, command) != 1) return 13;
        if (!PingAnswered(port)) return 14;
    }
    Dpl_Stats stats;
    if (Dpl_GetStats(port, &stats) != 1) return 15;
    if (Dpl_Close(port) != 1) return 16;
    printf("3 pings answered over DPL on COM%u\n", (unsigned)port);
    return 0;
}
