// dunmere.com hands dunmere.exe its command line after the program's name,
// cut by Windows' rule for the first word.

#include "dialog_launch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TailCase {
    const wchar_t *commandLine;
    const wchar_t *tail;
};

TEST(DialogLaunch, CommandLineAfterProgram)
{
    const TailCase cases[] = {
        {L"dunmere -p 3", L"-p 3"},
        {L"dunmere", L""},
        {L"dunmere   \t -p 3  -b 9600", L"-p 3  -b 9600"},
        {L"\"C:\\Program Files\\Dunmere\\dunmere.com\" -p 3", L"-p 3"},
        {L"\"C:\\Program Files\\Dunmere\\dunmere\"-p 3", L"-p 3"},  // the quote ends the name
        {L"C:\\tools\\dunmere.com \"-p\" \"3 4\"", L"\"-p\" \"3 4\""},
        {L"\"unclosed name -p 3", L""},
        {L"", L""},
    };
    for (const TailCase &c : cases) {
        EXPECT_EQ(CommandLineAfterProgram(c.commandLine), c.tail);
    }
}

}  // namespace
