// How long automatic mode leaves its result on screen before closing.

#include "result_hold.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ResultHold, OnlyOnScreenAndAsSetWithinItsRange)
{
    struct Case {
        bool onScreen;
        const char *setting;
        int holdMs;
    };
    // The cases show that a setting counts only on screen and only as a whole number from 0 to
    // 60000; unset, empty, non-numeric, trailing letters, negative, over the limit or overflowing
    // text all fall back to kResultHoldMs, and off screen the hold is 0 whatever the setting.
    const std::vector<Case> cases = {
        {false, nullptr, 0},
        {false, "1500", 0},
        {true, nullptr, kResultHoldMs},
        {true, "0", 0},
        {true, "250", 250},
        {true, "60000", 60000},
        {true, "", kResultHoldMs},
        {true, "abc", kResultHoldMs},
        {true, "12x", kResultHoldMs},
        {true, "-5", kResultHoldMs},
        {true, "60001", kResultHoldMs},
        {true, "99999999999999", kResultHoldMs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "(unset)");
        EXPECT_EQ(ResultHoldMs(c.onScreen, c.setting), c.holdMs) << c.onScreen;
    }
    // Pins the default so that the cases above also fix its value.
    EXPECT_EQ(kResultHoldMs, 2000);
}

}  // namespace
