#pragma once

// The application object: reads the command line strictly, sets up the main
// dialog's controller and runs the dialog; the exit code is 8 unless the
// dialog stored another in automatic mode.

#include <functional>

#include "cmd_line_parser.h"
#include "korvath_controller.h"

// True when the first two characters of code match the -d access code.
bool AccessCodeMatches(const char *code);

class CKorvathApp {
   public:
    static constexpr int kDefaultExitCode = 8;

    // Shows the dialog for the controller and returns once it has closed.
    using ModalRunner = std::function<void(KorvathController &)>;

    CKorvathApp(UpgradeEngine &engine, const FirmwareImage *image, ModalRunner runModal);

    // Start-up: every malformed, unknown or out-of-range option returns at
    // once, before any window. Always 0: the program ends when it returns.
    int InitInstance(const char *commandLine);
    int ExitInstance() const { return exitCode_; }

    const CCmdLineParser &Parser() const { return parser_; }

   private:
    struct Options {
        bool autoMode = false;
        bool useDpl = false;
        int port = 0;
        int baud = 0;
    };
    bool ReadOptions(Options &options) const;
    bool ReadNumber(int index, int &value) const;

    int exitCode_ = kDefaultExitCode;
    CCmdLineParser parser_;
    UpgradeEngine &engine_;
    const FirmwareImage *image_;
    ModalRunner runModal_;
};
