#pragma once

// Chooses the Qt platform before the application object exists. Automatic
// mode must work on machines without a display (scripts, production lines):
// without one it runs on the console, and a display that is named but
// cannot be reached falls back to the offscreen platform. Interactive mode
// needs a display and says so when there is none.

enum class DisplayPlan {
    UseDisplay,  // a display is configured (QT_QPA_PLATFORM is left as chosen)
    Offscreen,   // automatic mode without a display
    NoDisplay,   // interactive mode without a display: refuse
};

// Automatic mode needs no window where nobody could see one: no display is
// named (QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY all empty), or the
// offscreen platform is asked for. False then: the console serves it.
bool DisplayConfigured();

// Looks at QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY and, unless the user
// chose a platform, sets QT_QPA_PLATFORM accordingly: the usual platform
// with the offscreen platform as the fallback (checked after start-up with
// StartedOffscreenByFallback), or the offscreen platform alone.
DisplayPlan PrepareDisplay(bool autoMode);

// True when the platform in use is the offscreen fallback although the user
// did not ask for it: the display named in the environment was unreachable.
bool StartedOffscreenByFallback();

inline constexpr const char *kNoDisplayMessage =
    "dunmere: no display available; the dialog needs one (use -a to upgrade without a display)";
