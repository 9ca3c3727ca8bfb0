/*
 * Off screen nothing is held; otherwise a setting that parses cleanly replaces kResultHoldMs.
 */
#include "result_hold.h"

#include <charconv>
#include <cstring>

namespace {

constexpr int kLongestHoldMs = 60000;

}  // namespace

int ResultHoldMs(bool onScreen, const char *holdSetting)
{
    if (!onScreen) {
        return 0;
    }
    if (holdSetting != nullptr) {
        const char *end = holdSetting + std::strlen(holdSetting);
        int value = 0;
        const auto [at, error] = std::from_chars(holdSetting, end, value);
        // The whole text must parse and lie in range: "250ms" stops at 'm' and "-5" fails the
        // range check, so both give the default.
        if (error == std::errc() && at == end && at != holdSetting && value >= 0 &&
            value <= kLongestHoldMs) {
            return value;
        }
    }
    return kResultHoldMs;
}
