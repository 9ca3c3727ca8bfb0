#include "upg_internal.h"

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
