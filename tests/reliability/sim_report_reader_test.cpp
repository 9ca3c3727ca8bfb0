// The tests' reader of lbtsim's report, against what the simulator writes
// and against the same report laid out otherwise.
#include "sim_report_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim_options.h"
#include "sim_report.h"

namespace {

// Sets every field the reader takes to a distinct, non-default value, so a field read from the
// wrong key shows up as a mismatch. Of the three commands, the last, 0x99, is expected back as the
// plain text "0x99" rather than a name.
lbtsim::Report SampleReport()
{
    lbtsim::Report r;
    r.hardwareId = 4000;
    r.boots = 1;
    r.lastBootUs = 123456789;
    r.wireTimeUs = 5000;
    r.hungUp = true;
    r.dpl.repeatsReceived = 3;
    r.sectorsErased = {0x7FA000, 0x10000};
    r.sectorsWritten = {0x10000};
    r.infoBlockAddress = 0x7FA000;
    // With all three checks true, ExpectSample expects the info block to read as valid.
    r.infoBlock.signatureOk = r.infoBlock.versionOk = r.infoBlock.checksumOk = true;
    for (std::uint8_t code : {std::uint8_t{0x80}, std::uint8_t{0x8C}, std::uint8_t{0x99}}) {
        lbtsim::CommandRecord c;
        c.code = code;
        c.outcome = "ok";
        r.commands.push_back(c);
    }
    return r;
}

// Checks each SimReport field against SampleReport's values; the names of the two known codes come
// from lbtsim::CommandName, so the test follows any renaming there.
void ExpectSample(const reliability::SimReport &read)
{
    EXPECT_TRUE(read.read);
    EXPECT_EQ(read.commands, (std::vector<std::string>{lbtsim::CommandName(0x80),
                                                       lbtsim::CommandName(0x8C), "0x99"}));
    EXPECT_EQ(read.sectorsErased, (std::vector<std::uint32_t>{0x7FA000, 0x10000}));
    EXPECT_EQ(read.sectorsWritten, (std::vector<std::uint32_t>{0x10000}));
    EXPECT_EQ(read.boots, 1u);
    EXPECT_EQ(read.lastBootUs, 123456789);
    EXPECT_EQ(read.wireTimeUs, 5000u);
    EXPECT_EQ(read.repeatsReceived, 3u);
    EXPECT_TRUE(read.infoBlockValid);
    EXPECT_TRUE(read.hungUp);
}

TEST(SimReportReader, ReadsTheSimulatorsReport)
{
    ExpectSample(reliability::ParseSimReport(lbtsim::ToJson(SampleReport())));
}

// Neither spacing nor key order matter: one line, keys sorted.
TEST(SimReportReader, ReadsAnyLayoutOfTheSameReport)
{
    const nlohmann::json sorted = nlohmann::json::parse(lbtsim::ToJson(SampleReport()));
    // Parsing and dumping again gives one compact line, and nlohmann::json's default object keeps
    // its keys sorted.
    ExpectSample(reliability::ParseSimReport(sorted.dump()));
}

TEST(SimReportReader, ReportsWithoutTheirFields)
{
    // A default Report still writes a commands key, with no commands, no BOOT and no valid info
    // block.
    const std::string whole = lbtsim::ToJson(lbtsim::Report{});
    const struct {
        const char *name;
        std::string text;
        bool read;
    } cases[] = {
        {"empty", "", false},
        {"cut short", whole.substr(0, whole.size() / 2), false},
        {"no commands", R"({"boots": 2})", false},
        {"nothing done", whole, true},
    };
    // Half the text does not parse, and a bare object lacks commands, so neither reads as a
    // report; only the whole default report does.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const reliability::SimReport read = reliability::ParseSimReport(c.text);
        EXPECT_EQ(read.read, c.read);
        // Whatever the input, these defaults stand: no commands, lastBootUs of -1 and no valid
        // info block.
        EXPECT_TRUE(read.commands.empty());
        EXPECT_EQ(read.lastBootUs, -1);
        EXPECT_FALSE(read.infoBlockValid);
    }
}

}  // namespace
