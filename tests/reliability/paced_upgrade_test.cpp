// Whole upgrades through the real program on a line paced like a UART, at a
// slow and a fast rate per transport. A host that does not wait for its
// bytes to leave the line fails here as it would on hardware: the reply wait
// of a large WRITEBUFF starts while its bytes still need seconds on the wire,
// and a DPL ACK wait runs out while the frame is still being sent (the device
// takes every repeated frame, as a real one does). bench/upgrade/sweep.sh runs
// every rate.

#include <gtest/gtest.h>

#include <string>

#include "upgrade_result.h"
#include "whole_run.h"

namespace {

struct Case {
    const char *name;
    bool dpl;
    std::uint32_t baud;
};

const Case kCases[] = {
    {"Direct19200", false, 19200},
    {"Direct921600", false, 921600},
    {"Dpl19200", true, 19200},
    {"Dpl921600", true, 921600},
};

class PacedUpgrade : public ::testing::TestWithParam<Case> {};

TEST_P(PacedUpgrade, FlashHoldsTheImageAndNoFrameIsSentTwice)
{
    const Case &c = GetParam();
    reliability::WholeRun setup;
    setup.dpl = c.dpl;
    setup.baud = c.baud;
    const reliability::WholeRunResult r = reliability::RunWholeUpgrade(setup);
    ASSERT_TRUE(r.simStarted);
    ASSERT_FALSE(r.run.timedOut) << "dunmere did not end";
    EXPECT_EQ(r.run.status, ExitStatusOf(UpgradeResult::Success)) << r.log;
    ASSERT_TRUE(r.report.read);
    EXPECT_EQ(r.flashMismatch, "");
    EXPECT_TRUE(r.report.infoBlockValid);
    EXPECT_EQ(r.report.boots, 1u) << "BOOT reaches the device before the host closes the port";
    EXPECT_EQ(r.report.sectorsErased.size(), r.report.sectorsWritten.size());
    // On a clean line every ACK comes in time: a frame the device sees twice
    // is one whose ACK wait ran out.
    EXPECT_EQ(r.report.repeatsReceived, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacedUpgrade, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
