#include "cmd_line_parser.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsWhiteSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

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

int CCmdLineParser::Parse(const char *text)
{
    error_.clear();
    failure_ = Failure::kNone;
    bool inQuotes = false;
    bool inWord = false;
    std::size_t wordLength = 0;
    const char *p = text;
    while (*p != '\0') {
        const char c = *p;
        if (c == '-' && !inQuotes && !inWord) {
            const char letter = p[1];
            if (!IsOptionLetter(letter)) {
                error_ = (letter == '\0' || IsWhiteSpace(letter))
                             ? FormatError("Missing option after '%c'", c)
                             : FormatError("Illegal option '%c'", letter);
                failure_ = Failure::kOptionLetter;
                return 0;
            }
            Append(CmdLineItem::kOption).text[0] = letter;
            p += 2;
            continue;
        }
        if (IsWhiteSpace(c) && !inQuotes) {
            inWord = false;
        } else if (c == '"') {
            if (inQuotes) {
                inQuotes = false;
            } else {
                inQuotes = true;
                if (!inWord) {
                    inWord = true;
                    Append(CmdLineItem::kArgument);
                    wordLength = 0;
                }
            }
        } else {
            if (!inWord) {
                inWord = true;
                Append(CmdLineItem::kArgument);
                wordLength = 0;
            }
            if (wordLength > CmdLineItem::kTextSize - 2) {
                failure_ = Failure::kWordTooLong;
                return 0;
            }
            items_.back()->text[wordLength++] = c;
        }
        ++p;
    }
    if (inQuotes) {
        failure_ = Failure::kQuoteOpen;
        return 0;
    }
    return 1;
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

std::string BuildCommandLine(int argc, const char *const *argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const bool quote = *arg == '\0' || std::strpbrk(arg, " \t\n\r") != nullptr;
        if (i > 1) {
            line += ' ';
        }
        if (quote) {
            line += '"';
        }
        line += arg;
        if (quote) {
            line += '"';
        }
    }
    return line;
}

std::string PassedOverWarning(const char *word)
{
    return std::string("ignoring '") + word + "'";
}
