// Dunmere: upgrades an LBT's flash firmware over a serial line, with a
// dialog for the operator or unattended with -a (the result is the exit
// status).

#include <cstdio>
#include <string>
#include <vector>

#include "engine_binding.h"
#include "firmware.h"
#include "front_end.h"
#include "korvath_app.h"
#include "platform.h"

int main(int argc, char **argv)
{
    PrepareProcess();
    // Read before anything else can take options out of argv.
    const std::vector<std::string> words(argc > 0 ? argv + 1 : argv, argv + argc);
    EngineBinding engine;
    const char *programName = argc > 0 ? argv[0] : "dunmere";
    CKorvathApp app(engine, Firmware_BuiltIn(), [programName](UpgradeDialogController &controller) {
        RunFrontEnd(programName, controller);
    });
    app.SetWarningSink(
        [](const std::string &line) { std::fprintf(stderr, "dunmere: %s\n", line.c_str()); });
    const int status = app.Run(words);
    if (!app.Error().empty()) {
        std::fprintf(stderr, "dunmere: %s\n%s\n", app.Error().c_str(), kUsageLine);
    }
    return status;
}
