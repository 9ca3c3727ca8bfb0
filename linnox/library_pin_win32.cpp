#include <windows.h>

namespace {

// A link's threads never end, they only pause, so linnox.dll must stay loaded
// for the life of the process, as the Linux library does (-z nodelete): a
// FreeLibrary would leave them running code that is gone. Pinned at load.
const char kInsideThisModule = 0;

__attribute__((constructor)) void PinThisModule()
{
    HMODULE self = nullptr;
    (void)GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             &kInsideThisModule, &self);
}

}  // namespace
