/*
 * Cuts command-line words into option and argument items, which items_ owns through unique
 * pointers. Parse clears the items, the error and the failure, then passes each word to CutWord.
 * CutWord peels '-x' pairs off the front of a word and hands what is left to AppendArgument.
 * GetKind and GetText read the items by index and check the range.
 */
#include "cmd_line_parser.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsOptionLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '?';
}

std::string FormatError(const char *format, char c)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, c);
    return buffer;
}

}  // namespace

CmdLineItem &CCmdLineParser::Append(int kind)
{
    items_.push_back(std::make_unique<CmdLineItem>());
    items_.back()->kind = kind;
    return *items_.back();
}

int CCmdLineParser::Parse(const std::vector<std::string> &words)
{
    items_.clear();
    error_.clear();
    failure_ = Failure::kNone;
    for (const std::string &word : words) {
        if (!CutWord(word)) {
            return 0;
        }
    }
    return 1;
}

bool CCmdLineParser::CutWord(const std::string &word)
{
    // A word holding blanks is kept whole, even when it starts with '-'.
    if (word.empty() || word.find_first_of(" \t\n\r") != std::string::npos) {
        return AppendArgument(word.data(), word.size());
    }
    std::size_t at = 0;
    while (at < word.size() && word[at] == '-') {
        // A '-' at the end of the word reads as the letter '\0' and is reported as a missing
        // option.
        const char letter = at + 1 < word.size() ? word[at + 1] : '\0';
        if (!IsOptionLetter(letter)) {
            error_ = letter == '\0' ? FormatError("Missing option after '%c'", '-')
                                    : FormatError("Illegal option '%c'", letter);
            failure_ = Failure::kOptionLetter;
            return false;
        }
        Append(CmdLineItem::kOption).text[0] = letter;
        // Each option uses two characters, so '-a-b' loops twice and stops at the end of the word
        // with no argument.
        at += 2;
    }
    return at == word.size() || AppendArgument(word.data() + at, word.size() - at);
}

bool CCmdLineParser::AppendArgument(const char *text, std::size_t length)
{
    CmdLineItem &item = Append(CmdLineItem::kArgument);
    // text starts zero-filled, so a copy of up to 999 characters stays terminated; 1000 or more
    // fails.
    if (length > CmdLineItem::kTextSize - 1) {
        // The item keeps what fitted, as a cut that stopped there would.
        std::memcpy(item.text, text, CmdLineItem::kTextSize - 1);
        failure_ = Failure::kWordTooLong;
        return false;
    }
    std::memcpy(item.text, text, length);
    return true;
}

int CCmdLineParser::GetKind(int index) const
{
    if (index < 0 || index >= GetCount()) {
        return kNoItem;
    }
    return items_[static_cast<std::size_t>(index)]->kind;
}

const char *CCmdLineParser::GetText(int index) const
{
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(index)]->text;
}

std::string PassedOverWarning(const char *word)
{
    return std::string("ignoring '") + word + "'";
}
