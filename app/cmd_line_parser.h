#pragma once

// Cuts a command line into option letters and argument words, the way the
// program's start-up expects it (see CKorvathApp).

#include <memory>
#include <string>
#include <vector>

struct CmdLineItem {
    enum Kind : int { kOption = 0, kArgument = 1 };
    static constexpr int kTextSize = 1000;

    int kind = kOption;
    char text[kTextSize] = {};  // option: the letter alone; argument: the word
};

class CCmdLineParser {
   public:
    static constexpr int kNoItem = 2;

    // Why the last Parse returned 0.
    enum class Failure { kNone, kOptionLetter, kWordTooLong, kQuoteOpen };

    // 1 when the whole text was cut into items; 0 on an error. Items made
    // before the error stay in the list.
    int Parse(const char *text);

    int GetCount() const { return static_cast<int>(items_.size()); }
    // 0 option, 1 argument, 2 when there is no item at that index.
    int GetKind(int index) const;
    // The item's text, or null when there is no item at that index.
    const char *GetText(int index) const;

    // Why the last Parse failed on an option letter ("Missing option after
    // '-'" or "Illegal option 'x'"); empty otherwise.
    const std::string &GetError() const { return error_; }
    Failure GetFailure() const { return failure_; }

   private:
    CmdLineItem &Append(int kind);

    std::vector<std::unique_ptr<CmdLineItem>> items_;
    std::string error_;
    Failure failure_ = Failure::kNone;
};

// The warning for an argument word that no option takes and start-up passes
// over: "ignoring 'p'" (printed after "dunmere: "), so that a mistyped
// unattended command line shows in the script's output.
std::string PassedOverWarning(const char *word);

// The text Parse walks, rebuilt from argv: the arguments after the program's
// name joined by single spaces, each holding white space (or empty) wrapped in
// double quotes, so that a shell-quoted "3 4" stays one word.
std::string BuildCommandLine(int argc, const char *const *argv);
