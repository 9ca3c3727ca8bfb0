// The Windows port list's texts from what the system lists: friendly names
// with their " (COMn)" taken off, kernel names, ports not listed, and names
// that are not ports of ours.

#include "ports/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using linnox::ports::NamedPort;

struct NameCase {
    const char *name;
    int number;
};

TEST(PortNames, PortNumberOfName)
{
    const NameCase cases[] = {
        {"COM1", 1}, {"com3", 3}, {"Com32", 32}, {"COM33", 0}, {"COM0", 0},   {"COM03", 0},
        {"COM", 0},  {"LPT1", 0}, {"COM1 ", 0},  {"COM-1", 0}, {"COM100", 0}, {"", 0},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(linnox::ports::PortNumberOfName(c.name), c.number) << c.name;
    }
}

struct SuffixCase {
    const char *friendly;
    int port;
    const char *shown;
};

TEST(PortNames, WithoutPortSuffix)
{
    const SuffixCase cases[] = {
        {"USB Serial Port (COM3)", 3, "USB Serial Port"},
        {"Communications Port (COM1)", 1, "Communications Port"},
        {"USB Serial Port (COM3)", 4, "USB Serial Port (COM3)"},  // another port's suffix
        {"Prolific USB-to-Serial Comm Port (COM12)", 12, "Prolific USB-to-Serial Comm Port"},
        {"(COM5)", 5, "(COM5)"},  // nothing would be left
        {"Bluetooth link", 7, "Bluetooth link"},
        {"", 2, ""},
    };
    for (const SuffixCase &c : cases) {
        EXPECT_EQ(linnox::ports::WithoutPortSuffix(c.friendly, c.port), c.shown) << c.friendly;
    }
}

TEST(PortNames, TextsShowEveryPortWithItsNameOrAbsent)
{
    const std::vector<NamedPort> listed = {
        {3, "USB Serial Port"},
        {1, "\\Device\\Serial0"},
        {3, "\\Device\\VCP0"},  // listed again by the device map: the first name counts
        {32, ""},
    };
    const std::vector<std::string> texts = linnox::ports::NamedPortTexts(listed);
    ASSERT_EQ(texts.size(), 32u);
    EXPECT_EQ(texts[0], "COM1 \u2013 \\Device\\Serial0");
    EXPECT_EQ(texts[1], "COM2 (absent)");
    EXPECT_EQ(texts[2], "COM3 \u2013 USB Serial Port");
    EXPECT_EQ(texts[30], "COM31 (absent)");
    EXPECT_EQ(texts[31], "COM32");
}

TEST(PortNames, NothingListedLeavesEveryPortAbsent)
{
    const std::vector<std::string> texts = linnox::ports::NamedPortTexts({});
    ASSERT_EQ(texts.size(), 32u);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        EXPECT_EQ(texts[k], "COM" + std::to_string(k + 1) + " (absent)");
    }
}

}  // namespace
