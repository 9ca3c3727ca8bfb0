// The command line: how CCmdLineParser cuts argv's words, and which command
// lines start-up accepts with which settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_settings.h"
#include "cmd_line_parser.h"
#include "fake_engine.h"
#include "korvath_app.h"

namespace {

// A plain copy of one parsed item, so whole lists of items compare with == and print readably in
// gtest failures through PrintTo.
struct Item {
    // Holds CmdLineItem::kOption or kArgument as an int; PrintTo shows any value other than
    // kOption as an argument.
    int kind;
    std::string text;
    bool operator==(const Item &) const = default;
    friend void PrintTo(const Item &item, std::ostream *out)
    {
        *out << (item.kind == CmdLineItem::kOption ? "option " : "argument ") << '"' << item.text
             << '"';
    }
};

// Short aliases keep the case table's item lists compact, e.g. {O, "p"} for the option p.
constexpr int O = CmdLineItem::kOption;
constexpr int A = CmdLineItem::kArgument;

// Copies items 0 to GetCount()-1 in order, so the list shows what the parser holds after Parse,
// including the items made before a failure.
std::vector<Item> ItemsOf(const CCmdLineParser &parser)
{
    std::vector<Item> items;
    for (int i = 0; i < parser.GetCount(); ++i) {
        items.push_back({parser.GetKind(i), parser.GetText(i)});
    }
    return items;
}

// Undoes the stored form's shift: the character at position 0 is used as stored, and the one at
// position 1 is one less than stored. Only the first two entries are read.
std::string PlainAccessCode()
{
    return {static_cast<char>(kAccessCodeStored[0]), static_cast<char>(kAccessCodeStored[1] - 1)};
}

using Words = std::vector<std::string>;

// One table row: result is what Parse returns, 1 when the whole line was cut and 0 when it
// stopped.
struct ParseCase {
    const char *name;
    Words words;
    int result;
    std::vector<Item> items;  // also those made before a failure
    // The expected GetError text. It is empty on success and also for the 1000-character case,
    // which fails without a message.
    std::string error;
};

TEST(CmdLineParser, CutsWordsIntoItems)
{
    // 999 characters is the longest word kept whole. One more makes Parse return 0, with the first
    // 999 characters still kept as an argument.
    const std::string word999(999, 'w');
    const std::vector<ParseCase> cases = {
        {"no words", {}, 1, {}, ""},
        {"option and value", {"-p", "3"}, 1, {{O, "p"}, {A, "3"}}, ""},
        {"value glued to option", {"-p3"}, 1, {{O, "p"}, {A, "3"}}, ""},
        {"two letters", {"-ab"}, 1, {{O, "a"}, {A, "b"}}, ""},
        {"option right after option", {"-a-b"}, 1, {{O, "a"}, {O, "b"}}, ""},
        {"dash inside a word", {"x-b", "-p3-4"}, 1, {{A, "x-b"}, {O, "p"}, {A, "3-4"}}, ""},
        {"word then option", {"foo", "-a"}, 1, {{A, "foo"}, {O, "a"}}, ""},
        {"question mark and digit", {"-?", "-7"}, 1, {{O, "?"}, {O, "7"}}, ""},
        // A word the shell quoted because of its white space stays one
        // argument, a '-' in it included.
        {"word with blanks", {"-p", "3 4"}, 1, {{O, "p"}, {A, "3 4"}}, ""},
        {"dash then blank in one word", {"- a"}, 1, {{A, "- a"}}, ""},
        {"blanks only", {" \t\r\n "}, 1, {{A, " \t\r\n "}}, ""},
        {"empty word", {"", "x"}, 1, {{A, ""}, {A, "x"}}, ""},
        // Quotes are the shell's business: here they are characters.
        {"quote in a word", {"ab\"c", "d\"e f"}, 1, {{A, "ab\"c"}, {A, "d\"e f"}}, ""},
        {"quote after an option", {"-p\"3\""}, 1, {{O, "p"}, {A, "\"3\""}}, ""},
        {"lone quote", {"\""}, 1, {{A, "\""}}, ""},
        {"999 characters", {word999}, 1, {{A, word999}}, ""},
        {"1000 characters", {word999 + "w"}, 0, {{A, word999}}, ""},
        {"dash at end", {"-a", "-"}, 0, {{O, "a"}}, "Missing option after '-'"},
        {"dash after option at end", {"-a-"}, 0, {{O, "a"}}, "Missing option after '-'"},
        {"dash then percent", {"-p", "3", "-%"}, 0, {{O, "p"}, {A, "3"}}, "Illegal option '%'"},
        {"dash then quote", {"-\"a\""}, 0, {}, "Illegal option '\"'"},
    };
    // A fresh parser per case, so the items and error of one case never carry into the next.
    // SCOPED_TRACE names the failing case.
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        CCmdLineParser parser;
        EXPECT_EQ(parser.Parse(c.words), c.result);
        EXPECT_EQ(ItemsOf(parser), c.items);
        EXPECT_EQ(parser.GetError(), c.error);
    }
}

// With two items parsed, index 2 and up, like -1, give kNoItem and a null text rather than reading
// past the items.
TEST(CmdLineParser, OutOfRangeIndexesHaveNoItem)
{
    CCmdLineParser parser;
    ASSERT_EQ(parser.Parse({"-a", "x"}), 1);
    for (const int index : {-1, 2, 1000}) {
        EXPECT_EQ(parser.GetKind(index), CCmdLineParser::kNoItem) << index;
        EXPECT_EQ(parser.GetText(index), nullptr) << index;
    }
}

// What the dialog callback saw. ran stays false when start-up rejects the line before the dialog.
// useDpl starts at -1 so an unreached callback is not mistaken for 0.
struct Settings {
    bool ran = false;
    int port = 0;
    int baud = 0;
    int useDpl = -1;
    bool autoMode = false;
    const FirmwareImage *image = nullptr;
};

// Runs the app with a fake engine. The dialog callback records the controller's settings instead
// of showing anything. exitCode is optional and is written only when given.
Settings StartWith(const Words &words, int *exitCode = nullptr)
{
    FakeEngine engine;
    Settings seen;
    // seen is captured by reference and overwritten whole, so ran becomes true only if the
    // callback is reached.
    CKorvathApp app(engine, SomeImage(), [&seen](UpgradeDialogController &dialog) {
        seen = {true,          dialog.Port(), dialog.BaudRate(), dialog.UseDpl(), dialog.AutoMode(),
                dialog.Image()};
    });
    const int status = app.Run(words);
    if (exitCode != nullptr) {
        *exitCode = status;
    }
    // The callback never presses Upgrade, so any engine check or start here would have come from
    // start-up itself.
    EXPECT_EQ(engine.checks + engine.starts, 0);
    return seen;
}

// The words joined by spaces, for a trace.
std::string Shown(const Words &words)
{
    std::string line;
    for (const std::string &word : words) {
        // Words over 40 characters are cut to 40 plus "...", which keeps the 1000-character case
        // readable. For example, {"-p", "3"} shows as "-p 3".
        line += (line.empty() ? "" : " ") + (word.size() > 40 ? word.substr(0, 40) + "..." : word);
    }
    return line;
}

// Port 0 and baud 0 fall back to COM1 and 115200, and a later -p overrides an earlier one. The
// port is read from the leading number, so " +7x" gives 7. Run returns 8 for every line here, even
// though the dialog ran.
TEST(StartUp, AcceptedLinesGiveTheirSettings)
{
    const std::string code = PlainAccessCode();
    struct Case {
        Words words;
        int port;
        int baud;
        int useDpl;
        bool autoMode;
    };
    const std::vector<Case> cases = {
        {{}, 1, 115200, 0, false},
        {{"-p", "3"}, 3, 115200, 0, false},
        {{"-p3"}, 3, 115200, 0, false},
        {{"-p", "0"}, 1, 115200, 0, false},
        {{"-p", "16"}, 16, 115200, 0, false},
        {{"-p", "2", "-p", "5"}, 5, 115200, 0, false},
        {{"-p", "5", "-p", "0"}, 1, 115200, 0, false},
        {{"-p", "3 4"}, 3, 115200, 0, false},
        {{"-p", " +7x"}, 7, 115200, 0, false},
        {{"-p", "3\""}, 3, 115200, 0, false},
        {{"-b", "57600"}, 1, 57600, 0, false},
        {{"-b", "9600"}, 1, 9600, 0, false},
        {{"-b", "921600"}, 1, 921600, 0, false},
        {{"-b", "0"}, 1, 115200, 0, false},
        {{"-a"}, 1, 115200, 0, true},
        {{"-ab"}, 1, 115200, 0, true},
        {{"foo", "-a"}, 1, 115200, 0, true},
        {{"say \"hi\"", "-a"}, 1, 115200, 0, true},
        {{"\"unclosed", "-a"}, 1, 115200, 0, true},
        {{"-d", code}, 1, 115200, 1, false},
        {{"-d", code + "more"}, 1, 115200, 1, false},
        {{"-d", code + "\""}, 1, 115200, 1, false},
        {{"-a", "-p", "4", "-b", "38400", "-d", code}, 4, 38400, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.words));
        int exitCode = 0;
        const Settings seen = StartWith(c.words, &exitCode);
        EXPECT_TRUE(seen.ran);
        EXPECT_EQ(seen.port, c.port);
        EXPECT_EQ(seen.baud, c.baud);
        EXPECT_EQ(seen.useDpl, c.useDpl);
        EXPECT_EQ(seen.autoMode, c.autoMode);
        EXPECT_EQ(seen.image, SomeImage());
        EXPECT_EQ(exitCode, 8);
    }
}

// Checks the warnings for words start-up passes over, and that they are all given before the
// dialog starts.
TEST(StartUp, PassedOverWordsAreWarnedOfBeforeTheDialogRuns)
{
    const std::string code = PlainAccessCode();
    const std::vector<std::pair<Words, std::vector<std::string>>> cases = {
        {{"-ap", "3"}, {"ignoring 'p'", "ignoring '3'"}},
        {{"foo", "-a", "two words"}, {"ignoring 'foo'", "ignoring 'two words'"}},
        {{"-p", "3", "4"}, {"ignoring '4'"}},
        {{"say \"hi\""}, {"ignoring 'say \"hi\"'"}},
        {{"-p", "3\""}, {"option '-p': ignoring '\"' after 3"}},
        {{"-a", "-p", "4", "-b", "38400", "-d", code}, {}},
        {{"-d", code + "more"}, {}},
    };
    for (const auto &[words, want] : cases) {
        SCOPED_TRACE(Shown(words));
        FakeEngine engine;
        std::vector<std::string> lines;
        // Overwritten by the callback, which compares the warnings collected so far with the full
        // expected list at the moment the dialog starts.
        bool warnedBeforeDialog = true;
        CKorvathApp app(engine, SomeImage(), [&](UpgradeDialogController &) {
            warnedBeforeDialog = lines.size() == want.size();
        });
        // Set before Run, so warnings made while the line is read reach lines.
        app.SetWarningSink([&lines](const std::string &l) { lines.push_back(l); });
        app.Run(words);
        EXPECT_EQ(lines, want);
        EXPECT_TRUE(warnedBeforeDialog);
    }
}

// Each line is rejected before any dialog. The lines cover unknown letters (upper case and
// multi-letter words like -platform included), options missing their value or followed by another
// option, out-of-range or non-numeric values, and a wrong or short access code.
TEST(StartUp, MalformedLinesEndWithStatus8WithoutDialog)
{
    const std::string code = PlainAccessCode();
    // The first character is moved by one and the second is kept, so only the first comparison
    // fails.
    const std::string wrongCode = {static_cast<char>(code[0] + 1), code[1]};
    const std::vector<Words> lines = {
        {"-"},
        {"-", "a"},
        {"-%"},
        {"-p", "3", "-%"},
        {"-\""},
        {std::string(1000, 'x')},
        {"-c"},
        {"-A"},
        {"-e"},
        {"-z"},
        {"-?"},
        {"-5"},
        {"-platform", "xcb"},
        {"-style", "fusion"},
        {"-p"},
        {"-p", "-3"},
        {"-b"},
        {"-b", "-a"},
        {"-a", "-b"},
        {"-a-b"},
        {"-d"},
        {"-d", "-a"},
        {"-p", "x"},
        {"-p", ""},
        {"-p", "\"3\""},
        {"-b", "fast"},
        {"-p", "17"},
        {"-p", "-1"},
        {"-p", " -3"},
        {"-p", "99999999999"},
        {"-b", "14400"},
        {"-b", "115201"},
        {"-b", "-9600"},
        {"-d", wrongCode},
        {"-d", code.substr(0, 1)},
        {"-d", ""},
        {"-d", "\"" + code},
    };
    for (const Words &words : lines) {
        SCOPED_TRACE(Shown(words));
        int exitCode = 0;
        EXPECT_FALSE(StartWith(words, &exitCode).ran);
        EXPECT_EQ(exitCode, 8);
    }
}

// AccessCodeMatches looks only at the first two characters. Trailing text is accepted, but a
// one-character or empty string fails.
TEST(StartUp, AccessCodeComparesTwoTransformedCharacters)
{
    const std::string code = PlainAccessCode();
    EXPECT_TRUE(AccessCodeMatches(code.c_str()));
    EXPECT_TRUE(AccessCodeMatches((code + "tail").c_str()));
    EXPECT_FALSE(AccessCodeMatches(code.substr(0, 1).c_str()));
    EXPECT_FALSE(AccessCodeMatches(""));
    // The stored form is not the plain code: each character moves by its position.
    const std::string stored = {static_cast<char>(kAccessCodeStored[0]),
                                static_cast<char>(kAccessCodeStored[1])};
    // The stored bytes given unchanged must fail, which shows the comparison undoes the shift
    // rather than matching the stored form.
    EXPECT_FALSE(AccessCodeMatches(stored.c_str()));
}

}  // namespace
