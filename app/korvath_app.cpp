/*
 * Turns the command-line words into a configured upgrade dialog and runs it. Run resets the stored
 * result and error, and RunDialogFor parses the words with parser_. ReadOptions then walks the
 * parsed items into an Options record, with ReadNumber taking the value word after -p and -b.
 * Settings are applied to an UpgradeDialogController, and runModal_ shows it. Any refusal stores
 * one line in error_ through Refuse and returns before the dialog exists, so the exit status stays
 * kDefaultExitResult. Non-fatal remarks go to warn_, and only when a sink was set.
 */
#include "korvath_app.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "app_settings.h"
#include "state_folder.h"

bool AccessCodeMatches(const char *code)
{
    // Stops at the first mismatch, so a text shorter than the code is never
    // read past its terminating NUL.
    for (int k = 0; k < 2; ++k) {
        // Each of the first two bytes, plus its position, is compared with kAccessCodeStored, so
        // only the first two characters count and anything after them is ignored.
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

namespace {

// text as it may be shown on a terminal: bytes that are not printable
// ASCII (control characters, a stray byte of a UTF-8 letter) as \xNN.
std::string Printable(const std::string &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            // A control byte such as 0x1b becomes the four characters \x1b: the high nibble 1 and
            // the low nibble 11 index kHex.
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Quoted(char letter)
{
    // Goes through Printable so an unprintable option letter is shown escaped inside the quotes.
    return "'-" + Printable(std::string(1, letter)) + "'";
}

// "9600, 19200, ..., 921600": the rates option -b accepts.
std::string BaudRateList()
{
    std::string list;
    for (const int rate : kBaudTable) {
        if (!list.empty()) {
            list += ", ";
        }
        list += std::to_string(rate);
    }
    return list;
}

}  // namespace

void CKorvathApp::RefuseParse()
{
    switch (parser_.GetFailure()) {
        case CCmdLineParser::Failure::kWordTooLong:
            // Names the limit instead of echoing the oversized word back.
            Refuse("an argument is longer than 999 characters");
            break;
        default:
            Refuse(Printable(parser_.GetError()));
            break;
    }
}

bool CKorvathApp::ReadNumber(int index, char letter, int &value, std::string &written,
                             std::string &rest)
{
    // The value must be the very next parsed item; an option item there means the value was left
    // out.
    if (parser_.GetKind(index) != CmdLineItem::kArgument) {
        Refuse("option " + Quoted(letter) + " needs a value");
        return false;
    }
    const char *text = parser_.GetText(index);
    char *end = nullptr;
    // strtoll skips leading whitespace, and end stays at text only when no digit was read.
    const long long number = std::strtoll(text, &end, 10);
    if (end == text) {
        Refuse("option " + Quoted(letter) + ": '" + Printable(text) + "' is not a number");
        return false;
    }
    // The skipped whitespace is left out of written, so " 5x" gives written "5" and rest "x".
    const char *digits = text;
    while (std::isspace(static_cast<unsigned char>(*digits)) != 0) {
        ++digits;
    }
    written.assign(digits, static_cast<std::size_t>(end - digits));
    rest = end;
    // Out-of-int values stay out of every accepted range.
    value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    return true;
}

bool CKorvathApp::ReadOptions(Options &options)
{
    for (int i = 0; i < parser_.GetCount(); ++i) {
        if (parser_.GetKind(i) != CmdLineItem::kOption) {
            // An argument no option has taken: passed over, but not silently.
            if (warn_) {
                warn_(PassedOverWarning(Printable(parser_.GetText(i)).c_str()));
            }
            continue;
        }
        switch (parser_.GetText(i)[0]) {
            case 'a':
                options.autoMode = true;
                break;
            case 'b':
                // The pre-increment consumes the value word, so the loop resumes after it and
                // never sees it as a stray argument.
                if (!ReadNumber(++i, 'b', options.baud, options.baudText, options.baudRest)) {
                    return false;
                }
                break;
            case 'p':
                if (!ReadNumber(++i, 'p', options.port, options.portText, options.portRest)) {
                    return false;
                }
                break;
            case 'd':
                if (parser_.GetKind(++i) != CmdLineItem::kArgument) {
                    Refuse("option '-d' needs the access code");
                    return false;
                }
                // The code is checked here, so a wrong code ends start-up before the folder change
                // or the dialog.
                if (!AccessCodeMatches(parser_.GetText(i))) {
                    Refuse("option '-d': wrong access code");
                    return false;
                }
                options.useDpl = true;
                break;
            case 'w':
                options.ownFolder = true;
                break;
            default:
                Refuse("unknown option " + Quoted(parser_.GetText(i)[0]));
                return false;
        }
    }
    return true;
}

void CKorvathApp::WarnPassedOver(char letter, const std::string &written, const std::string &rest)
{
    // "-p 0x5" is port 0 and "-p 5x" port 5: what follows the number is
    // passed over, but not silently.
    if (!rest.empty() && warn_) {
        warn_("option " + Quoted(letter) + ": ignoring '" + Printable(rest) + "' after " + written);
    }
}

int CKorvathApp::Run(const std::vector<std::string> &words)
{
    // Both are reset so that every call starts without a result or error from an earlier run.
    exitResult_ = kDefaultExitResult;
    error_.clear();
    RunDialogFor(words);
    return ExitStatusOf(exitResult_);
}

void CKorvathApp::RunDialogFor(const std::vector<std::string> &words)
{
    if (!parser_.Parse(words)) {
        RefuseParse();
        return;
    }
    Options options;
    if (!ReadOptions(options)) {
        return;
    }
    if (options.ownFolder) {
        // A launch from the desktop menu: log.txt goes to Dunmere's own
        // folder, not into whatever folder the menu started it in.
        const std::string why = EnterStateFolder();
        if (!why.empty() && warn_) {
            warn_(why);
        }
    }
    UpgradeDialogController dialog(engine_, exitResult_);
    // A port of 0 counts as no -p at all, so "-p 0" leaves the controller's own port in place.
    if (options.port != 0 && !dialog.SetComPort(options.port)) {
        Refuse("option '-p': port " + options.portText + " is not between 1 and " +
               std::to_string(kLastCommandLinePort));
        return;
    }
    dialog.SetFirmwareImage(image_);
    if (options.baud != 0 && !dialog.SetBaudRate(options.baud)) {
        Refuse("option '-b': " + options.baudText + " is not a supported baud rate (" +
               BaudRateList() + ")");
        return;
    }
    // These warnings come only after both values were accepted, so a refused command line never
    // also warns.
    WarnPassedOver('p', options.portText, options.portRest);
    WarnPassedOver('b', options.baudText, options.baudRest);
    // A missing -d passes 0, which selects the plain transport.
    dialog.SetDplTransport(options.useDpl ? 1 : 0);
    if (options.autoMode) {
        dialog.SetAutoMode();
    }
    // The controller writes into exitResult_ through the reference given at construction, and Run
    // reads it after this returns.
    runModal_(dialog);
}
