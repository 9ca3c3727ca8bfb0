// The command-line parser on arbitrary argument vectors: every item fits its
// text field and the count of items matches what the accessors give.
//
// Input: the words, NUL bytes splitting them.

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
    std::vector<std::string> words;
    std::string word;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[k]);
        }
    }
    words.push_back(word);
    CCmdLineParser parser;
    parser.Parse(words);
    Check(parser);
    return 0;
}
