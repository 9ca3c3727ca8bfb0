/*
 * Holds the engine's single shared state, reached through mutable and read-only accessors, with
 * helpers to end a run and forget the hardware.
 */
#include "image.h"
#include "upg_internal.h"
#include "upg_link.h"

namespace {

UpgEngineState g_state{};

UpgEngineState &State()
{
    return g_state;
}

}  // namespace

UpgEngineState &Upg_MutableState()
{
    return State();
}

const UpgEngineState &Upg_State()
{
    return State();
}

void Upg_SetLogSink(UpgLogSink sink)
{
    if (sink != nullptr) State().logSink = sink;
}

void Upg_EndRun()
{
    UpgEngineState &s = State();
    // The link is closed only while it is marked open, so repeated calls close it once.
    if (s.linkOpen) {
        Upg_LinkClose(s.useDpl, s.openPort);
        s.linkOpen = 0;
    }
    s.programming = 0;
    s.state = kUpgStateNone;
}

void Upg_ClearHardware()
{
    UpgEngineState &s = State();
    s.hwEntry = nullptr;
    s.versionLocations = nullptr;
    Img_SetVersionSource(nullptr, 0);
}
