#pragma once

// The application object: reads the command line strictly, sets up the main
// dialog's controller and runs the dialog; the exit status is OtherFailure (8)
// unless the dialog stored another result in automatic mode.

#include <functional>
#include <string>
#include <vector>

#include "cmd_line_parser.h"
#include "upgrade_dialog_controller.h"

// The short usage line printed after a refused command line.
inline constexpr const char *kUsageLine = "usage: dunmere [-a] [-p PORT] [-b BAUD] [-d CODE] [-w]";

// True when the first two characters of code match the -d access code.
bool AccessCodeMatches(const char *code);

class CKorvathApp {
   public:
    static constexpr UpgradeResult kDefaultExitResult = UpgradeResult::OtherFailure;

    // Shows the dialog for the controller and returns once it has closed.
    using ModalRunner = std::function<void(UpgradeDialogController &)>;

    CKorvathApp(UpgradeEngine &engine, const FirmwareImage *image, ModalRunner runModal);

    // Receives one line per argument word that no option takes (see
    // PassedOverWarning), as start-up passes it over; none by default.
    using WarningSink = std::function<void(const std::string &)>;
    void SetWarningSink(WarningSink sink) { warn_ = std::move(sink); }

    // The whole program: reads the command line's words (argv after the
    // program's name) and runs the dialog once, then returns the exit status.
    // A malformed, unknown or out-of-range option returns at once, before any
    // window, with OtherFailure.
    int Run(const std::vector<std::string> &words);

    // Why start-up refused the command line, in one line; empty when the
    // dialog ran.
    const std::string &Error() const { return error_; }

   private:
    struct Options {
        bool autoMode = false;
        bool useDpl = false;
        bool ownFolder = false;  // -w: work in StateFolder()
        int port = 0;
        int baud = 0;
        std::string portText;  // the numbers as written, for complaints
        std::string baudText;
        std::string portRest;  // text after the number, passed over
        std::string baudRest;
    };
    // Reads the command line and, when it is sound, runs the dialog.
    void RunDialogFor(const std::vector<std::string> &words);
    bool ReadOptions(Options &options);
    bool ReadNumber(int index, char letter, int &value, std::string &written, std::string &rest);
    // Says what followed an accepted number and was passed over.
    void WarnPassedOver(char letter, const std::string &written, const std::string &rest);
    void Refuse(std::string why) { error_ = std::move(why); }
    void RefuseParse();

    UpgradeResult exitResult_ = kDefaultExitResult;
    std::string error_;
    CCmdLineParser parser_;
    UpgradeEngine &engine_;
    const FirmwareImage *image_;
    ModalRunner runModal_;
    WarningSink warn_;
};
