#include "korvath_app.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app_settings.h"

bool AccessCodeMatches(const char *code)
{
    // Stops at the first mismatch, so a text shorter than the code is never
    // read past its terminating NUL.
    for (int k = 0; k < 2; ++k) {
        if (static_cast<unsigned char>(code[k]) + k != kAccessCodeStored[k]) {
            return false;
        }
    }
    return true;
}

CKorvathApp::CKorvathApp(UpgradeEngine &engine, const FirmwareImage *image, ModalRunner runModal)
    : engine_(engine), image_(image), runModal_(std::move(runModal))
{
}

bool CKorvathApp::ReadNumber(int index, int &value) const
{
    if (parser_.GetKind(index) != CmdLineItem::kArgument) {
        return false;
    }
    const char *text = parser_.GetText(index);
    char *end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text) {
        return false;
    }
    // Out-of-int values stay out of every accepted range.
    value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    return true;
}

bool CKorvathApp::ReadOptions(Options &options) const
{
    for (int i = 0; i < parser_.GetCount(); ++i) {
        if (parser_.GetKind(i) != CmdLineItem::kOption) {
            continue;  // an argument no option has taken
        }
        switch (parser_.GetText(i)[0]) {
            case 'a':
                options.autoMode = true;
                break;
            case 'b':
                if (!ReadNumber(++i, options.baud)) {
                    return false;
                }
                break;
            case 'p':
                if (!ReadNumber(++i, options.port)) {
                    return false;
                }
                break;
            case 'd':
                if (parser_.GetKind(++i) != CmdLineItem::kArgument ||
                    !AccessCodeMatches(parser_.GetText(i))) {
                    return false;
                }
                options.useDpl = true;
                break;
            default:
                return false;
        }
    }
    return true;
}

int CKorvathApp::InitInstance(const char *commandLine)
{
    exitCode_ = kDefaultExitCode;
    if (!parser_.Parse(commandLine)) {
        return 0;
    }
    Options options;
    if (!ReadOptions(options)) {
        return 0;
    }
    KorvathController dialog(engine_, exitCode_);
    if (options.port != 0 && !dialog.SetComPort(options.port)) {
        return 0;
    }
    dialog.SetFirmwareImage(image_);
    if (options.baud != 0 && !dialog.SetBaudRate(options.baud)) {
        return 0;
    }
    dialog.SetDplTransport(options.useDpl ? 1 : 0);
    if (options.autoMode) {
        dialog.SetAutoMode();
    }
    runModal_(dialog);
    return 0;
}
