/*
 * Checks ParseOptions from both sides. A list of malformed argument vectors must each fail, with
 * an error message that names the offending option. Valid vectors must land in the expected
 * Options fields. These include defaults the parser fills in, named command codes turned into
 * numbers, and the counted and every-Nth forms of the late-ack and repeat-reply faults. Each case
 * is parsed on its own, so there is no shared state between calls.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SimOptions, BadOptionsGiveAClearError)
{
    // Each entry is one complete argument vector and must be rejected. The reasons vary:
    // out-of-range numbers, an unknown direction or transport, a missing value, a malformed hex
    // string, a value attached to a flag that takes none, an unknown option, or a bare positional
    // word. Some pairs mark a boundary, such as flip-bit 8 being rejected while bit 1 is accepted
    // below.
    const std::vector<std::vector<std::string>> bad = {
        {"--hwid", "65536"},
        {"--hwid", "-1"},
        {"--hwid"},
        {"--imei", "12345a"},
        {"--imei", ""},
        {"--at-baud", "0"},
        {"--transport", "serial"},
        {"--buffer-size", "4096"},
        {"--drop-byte", "sideways:3"},
        {"--drop-byte", "in"},
        {"--drop-rate", "in:1.5"},
        {"--corrupt-rate", "out:x"},
        {"--no-answer", "FLASH"},
        {"--no-answer", "PING:0"},
        {"--nak-storm", "2@0"},
        {"--ip-message", "8:0102"},
        {"--ip-message", "1:123"},
        {"--pace=yes"},
        {"--flash-fill", "0x100"},
        {"--flip-bit", "in:3"},
        {"--flip-bit", "in:3:8"},
        {"--answer-delay", "WRITESECT"},
        {"--answer-delay", "FLASH:100"},
        {"--late-ack", "0"},
        {"--late-ack", "3:x"},
        {"--late-ack-every", ""},
        {"--repeat-reply", "2:70000"},
        {"--repeat-reply-every", "0:10"},
        {"--unknown"},
        {"positional"},
    };
    for (const auto &args : bad) {
        lbtsim::ParseResult r = lbtsim::ParseOptions(args);
        EXPECT_FALSE(r.options) << args[0];
        EXPECT_FALSE(r.error.empty()) << args[0];
        // The text before any '=' is the option name the error must mention. For "--pace=yes" the
        // message must contain "--pace". For "positional" there is no '=', so find returns npos
        // and substr keeps the whole word.
        EXPECT_NE(r.error.find(args[0].substr(0, args[0].find('='))), std::string::npos)
            << "the message names the option: " << r.error;
    }
}

TEST(SimOptions, ValuesAreTaken)
{
    // Both the "--opt=value" and "--opt value" spellings appear here. A hex value with 0x is
    // accepted: 0x1004 is 4096 + 4 = 4100.
    lbtsim::ParseResult r =
        lbtsim::ParseOptions({"--hwid=0x1004",  "--imei",      "12345678901234", "--at-baud",
                              "38400",          "--pace",      "--transport",    "dpl",
                              "--no-answer",    "ERASESECT:3", "--no-answer",    "0xC6",
                              "--drop-byte",    "out:17",      "--corrupt-rate", "in:0.25",
                              "--nak-storm",    "5@2",         "--ip-message",   "7:a712",
                              "--bad-checksum", "3",           "--hangup-after", "100",
                              "--flip-bit",     "in:9470:1",   "--answer-delay", "WRITESECT:1500"});
    ASSERT_TRUE(r.options) << r.error;
    const lbtsim::Options &o = *r.options;
    EXPECT_EQ(o.hardwareId, 4100);
    EXPECT_EQ(o.imei, "12345678901234");
    EXPECT_EQ(o.atBaud, 38400u);
    EXPECT_TRUE(o.pacing);
    EXPECT_EQ(o.transport, lbtsim::Transport::Dpl);
    ASSERT_EQ(o.noAnswer.size(), 2u);
    // A named command such as ERASESECT is turned into its code, 0x8C. An occurrence after ':' is
    // kept, while a bare numeric code like 0xC6 gets occurrence 0.
    EXPECT_EQ(o.noAnswer[0].code, 0x8C);
    EXPECT_EQ(o.noAnswer[0].occurrence, 3u);
    EXPECT_EQ(o.noAnswer[1].code, 0xC6);
    EXPECT_EQ(o.noAnswer[1].occurrence, 0u);
    ASSERT_EQ(o.drops.size(), 1u);
    EXPECT_EQ(o.drops[0].dir, lbtsim::Direction::Out);
    EXPECT_EQ(o.drops[0].position, 17u);
    ASSERT_EQ(o.corruptRates.size(), 1u);
    EXPECT_DOUBLE_EQ(o.corruptRates[0].probability, 0.25);
    ASSERT_TRUE(o.nakStorm);
    EXPECT_EQ(o.nakStorm->count, 5u);
    EXPECT_EQ(o.nakStorm->fromFrame, 2u);
    ASSERT_EQ(o.ipMessages.size(), 1u);
    // The expected message type for "7" is 0x87. The hex text "a712" is split into one byte per
    // two digits.
    EXPECT_EQ(o.ipMessages[0].type, 0x87);
    EXPECT_EQ(o.ipMessages[0].bytes, (std::vector<std::uint8_t>{0xA7, 0x12}));
    EXPECT_EQ(o.badChecksumSectors, std::vector<std::uint32_t>{3});
    EXPECT_EQ(o.hangupAfter, 100u);
    ASSERT_EQ(o.bitFlips.size(), 1u);
    EXPECT_EQ(o.bitFlips[0].dir, lbtsim::Direction::In);
    EXPECT_EQ(o.bitFlips[0].position, 9470u);
    EXPECT_EQ(o.bitFlips[0].bit, 1);
    ASSERT_EQ(o.answerDelays.size(), 1u);
    EXPECT_EQ(o.answerDelays[0].code, 0x8F);
    EXPECT_EQ(o.answerDelays[0].ms, 1500u);

    // dropRepeats stays off unless it is asked for.
    EXPECT_FALSE(o.dropRepeats);

    // A late-ack given without ":ms" takes 300 ms, and repeat-reply-every without ":ms" takes 250
    // ms. The every-Nth forms strike on multiples: with 25, frame 50 is hit and frame 51 is not.
    lbtsim::ParseResult counted =
        lbtsim::ParseOptions({"--late-ack", "7", "--late-ack-every", "25:150", "--repeat-reply",
                              "3:40", "--repeat-reply-every", "20"});
    ASSERT_TRUE(counted.options) << counted.error;
    const auto &late = counted.options->lateAcks;
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].n, 7u);
    EXPECT_FALSE(late[0].every);
    EXPECT_EQ(late[0].ms, 300u);
    EXPECT_TRUE(late[1].Strikes(50));
    EXPECT_FALSE(late[1].Strikes(51));
    EXPECT_EQ(late[1].ms, 150u);
    const auto &again = counted.options->repeatedReplies;
    ASSERT_EQ(again.size(), 2u);
    // The plain repeat-reply form is one-shot. It strikes at 3 but not again at 6, unlike the
    // every form.
    EXPECT_TRUE(again[0].Strikes(3));
    EXPECT_FALSE(again[0].Strikes(6));
    EXPECT_EQ(again[0].ms, 40u);
    EXPECT_TRUE(again[1].every);
    EXPECT_EQ(again[1].ms, 250u);

    // The "--no-" forms clear the IMEI entirely (it becomes empty, not an empty string) and turn
    // pacing off. "--help" is reported through the result's help flag rather than as Options.
    lbtsim::ParseResult none = lbtsim::ParseOptions({"--no-imei", "--no-pace", "--drop-repeats"});
    ASSERT_TRUE(none.options);
    EXPECT_FALSE(none.options->imei);
    EXPECT_FALSE(none.options->pacing);
    EXPECT_TRUE(none.options->dropRepeats);
    EXPECT_TRUE(lbtsim::ParseOptions({"--help"}).help);
}

}  // namespace
