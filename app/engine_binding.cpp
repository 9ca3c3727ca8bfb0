/*
 * Forwards each UpgradeEngine call unchanged to the engine's Upg_ and Img_ functions; the readers
 * at the end instead build the interface's plain result types from fields of Upg_State.
 */
#include "engine_binding.h"

#include "image.h"
#include "upg.h"
#include "upg_line_report.h"

UpgResult EngineBinding::CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud)
{
    return Upg_CheckConnection(useDpl, port, baud);
}

UpgResult EngineBinding::StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
                                          const FirmwareImage *image)
{
    return Upg_StartProgramming(useDpl, port, baud, image);
}

int EngineBinding::Step()
{
    return Upg_Step();
}

int EngineBinding::GetProgress(int *position)
{
    return Upg_GetProgress(position);
}

void EngineBinding::Stop()
{
    Upg_Stop();
}

void EngineBinding::RequestStop()
{
    Upg_RequestStop();
}

UpgCheckPhase EngineBinding::Phase(std::uint32_t *baud)
{
    return Upg_CheckPhase(baud);
}

void EngineBinding::SetLogSink(EngineLogSink sink)
{
    Upg_SetLogSink(sink);
}

int EngineBinding::GetVersion(const FirmwareImage *image, char *text, std::uint32_t capacity)
{
    return Img_GetVersion(image, text, capacity);
}

RunFigures EngineBinding::Figures()
{
    const UpgEngineState &s = Upg_State();
    // In RunFigures order: bytes done and total, sectors done and to program, bytes programmed,
    // then the line text from Upg_LineFigures.
    return {s.bytesDone,        s.totalBytes,      s.sectorsDone,
            s.sectorsToProgram, s.bytesProgrammed, Upg_LineFigures().text};
}

// The engine found the reason when the opening failed (and logged it then);
// looking at the device again could tell another story.
std::string EngineBinding::LastPortProblem()
{
    return Upg_State().portProblem;
}

DeviceIdentity EngineBinding::Identity()
{
    const UpgEngineState &s = Upg_State();
    // The hardware id is reported only once a hardware entry was matched; without one the identity
    // carries -1.
    return {s.imei, s.hwEntry != nullptr ? static_cast<int>(s.hardwareId) : -1};
}

std::string EngineBinding::RunFailure()
{
    return Upg_State().runFailure;
}
