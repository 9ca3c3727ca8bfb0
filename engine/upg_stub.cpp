/*
 * Answers every engine call at once without a device: checks and programming starts report no
 * answer, Upg_Stop gives 1, most others give 0, and log text is discarded.
 */
#include "upg.h"

namespace {
void DiscardLog(const char *, ...) {}
UpgEngineState g_state{};
// Sets the discarding sink during static initialisation, so logSink holds a callable from then on;
// Upg_SetLogSink ignores null as well.
int g_init = (g_state.logSink = DiscardLog, 0);
}  // namespace

const UpgEngineState &Upg_State()
{
    return g_state;
}
int Upg_CheckConnection(int, std::uint8_t, std::uint32_t)
{
    return kUpgNoAnswer;
}
int Upg_LinkOpen(int, std::uint8_t, std::uint32_t)
{
    return 0;
}
int Upg_LinkClose(int, std::uint8_t)
{
    return 0;
}
int Upg_FindBaudRate(std::uint8_t, std::uint32_t *)
{
    return 0;
}
int Upg_ProbeAt(std::uint8_t)
{
    return 0;
}
int Upg_ReadImei(std::uint8_t, std::uint32_t)
{
    return 0;
}
void Upg_BuildSectorList(const LbtHwEntry &) {}
void Upg_SetLogSink(UpgLogSink sink)
{
    if (sink != nullptr) g_state.logSink = sink;
}
int Upg_StartProgramming(int, std::uint8_t, std::uint32_t, const FirmwareImage *)
{
    return kUpgNoAnswer;
}
int Upg_Step()
{
    return 0;
}
int Upg_GetProgress(int *)
{
    return 0;
}
int Upg_Stop()
{
    return 1;
}
