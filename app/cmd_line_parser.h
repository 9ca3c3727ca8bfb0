#pragma once

// Cuts the command line's words (argv after the program's name) into option
// letters and argument words, the way the program's start-up expects them
// (see CKorvathApp). No Qt: the console front end reads the same syntax.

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
    enum class Failure { kNone, kOptionLetter, kWordTooLong };

    // 1 when every word was cut into items; 0 on an error. Items made before
    // the error stay in the list. Within a word, a '-' that begins it, or
    // follows an option letter directly, starts an option and must be
    // followed by a letter a-z, A-Z, 0-9 or '?'; what follows that letter
    // starts an argument ("-p3" is the option p and the argument 3, "-a-b"
    // the options a and b). Any other character, a '"' included, belongs to
    // the argument. A word that is empty or holds white space was quoted for
    // the shell: it is one argument as it stands. An argument longer than 999
    // characters fails.
    int Parse(const std::vector<std::string> &words);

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
    // Cuts one word; false (with failure_ set) on an error.
    bool CutWord(const std::string &word);
    bool AppendArgument(const char *text, std::size_t length);

    std::vector<std::unique_ptr<CmdLineItem>> items_;
    std::string error_;
    Failure failure_ = Failure::kNone;
};

// The warning for an argument word that no option takes and start-up passes
// over: "ignoring 'p'" (printed after "dunmere: "), so that a mistyped
// unattended command line shows in the script's output.
std::string PassedOverWarning(const char *word);
