/*
 * Picks QT_QPA_PLATFORM from the environment before Qt starts, and remembers whether it armed the
 * offscreen fallback so StartedOffscreenByFallback can tell once the application exists.
 */
#include "display.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace {
bool fallbackArmed = false;
}

bool DisplayConfigured()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty()) {
        // Only the exact value offscreen means no display; a list such as "xcb;offscreen" still
        // counts as configured.
        return platform != "offscreen";
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

DisplayPlan PrepareDisplay(bool autoMode)
{
    // Reset on each call, so a platform the user chose never counts as a fallback.
    fallbackArmed = false;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return DisplayPlan::UseDisplay;
    }
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        if (!autoMode) {
            return DisplayPlan::NoDisplay;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return DisplayPlan::Offscreen;
    }
    // Platforms are tried in order; the offscreen one catches a display
    // that is named but cannot be reached.
    QByteArray platforms = wayland ? (x11 ? "wayland;xcb" : "wayland") : "xcb";
    // With both displays named this gives "wayland;xcb;offscreen".
    platforms += ";offscreen";
    qputenv("QT_QPA_PLATFORM", platforms);
    fallbackArmed = true;
    return DisplayPlan::UseDisplay;
}

bool StartedOffscreenByFallback()
{
    // Meaningful after the application is built, when Qt has settled on one platform from the
    // list.
    return fallbackArmed && QGuiApplication::platformName() == QStringLiteral("offscreen");
}
