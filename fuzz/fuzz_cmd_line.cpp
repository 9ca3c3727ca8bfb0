// The command-line parser on arbitrary text, and on argument vectors joined
// by BuildCommandLine: every item fits its text field and the count of items
// matches what the accessors give.
//
// Input: the text, NUL bytes splitting it into argv words for the second use.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_line_parser.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

void Check(const CCmdLineParser &parser)
{
    for (int k = 0; k < parser.GetCount(); ++k) {
        const int kind = parser.GetKind(k);
        Require(kind == CmdLineItem::kOption || kind == CmdLineItem::kArgument);
        const char *text = parser.GetText(k);
        Require(text != nullptr);
        Require(std::strlen(text) < CmdLineItem::kTextSize);
    }
    Require(parser.GetKind(parser.GetCount()) == CCmdLineParser::kNoItem);
    Require(parser.GetText(parser.GetCount()) == nullptr);
    Require(parser.GetText(-1) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    {
        CCmdLineParser parser;
        parser.Parse(text.c_str());  // stops at the first NUL
        Check(parser);
    }
    std::vector<std::string> words = {"dunmere"};
    std::string word;
    for (const char c : text) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    const std::string line = BuildCommandLine(static_cast<int>(argv.size()), argv.data());
    CCmdLineParser parser;
    parser.Parse(line.c_str());
    Check(parser);
    return 0;
}
