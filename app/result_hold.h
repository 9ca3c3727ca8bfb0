#pragma once

// How long automatic mode leaves its result on screen before the window
// closes, so that someone at the workbench sees how it ended. Only with a
// real display: without one (Qt's offscreen platform) nobody looks, and the
// program ends at once. DUNMERE_RESULT_HOLD_MS sets another time (0: none),
// for scripts and tests that drive the window.

inline constexpr int kResultHoldMs = 2000;

// onScreen: the window is shown on a display; holdSetting: the value of
// DUNMERE_RESULT_HOLD_MS, or null when it is not set. A setting that is no
// whole number from 0 to 60000 is passed over.
int ResultHoldMs(bool onScreen, const char *holdSetting);
