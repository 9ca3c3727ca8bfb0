#pragma once

// An X server of the test's own (Xvfb on a display number it picks itself)
// with a window manager (openbox, on a configuration of its own), for tests
// that drive a real window with synthetic keys (xdotool). DISPLAY names the
// server for every child started while the session lives. Both are ended
// when the object goes.

#include <functional>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace testsupport {

class XSession {
   public:
    // Waits up to startMs for each to come up.
    explicit XSession(int startMs);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Empty when both run; otherwise what did not start.
    const std::string &Problem() const { return problem_; }
    // ":N".
    const std::string &Display() const { return display_; }

   private:
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ScratchDir> configHome_;
    std::unique_ptr<ChildProcess> manager_;
    std::string display_;
    std::string problem_;
};

// Runs a shell command line; its standard output.
std::string ShellOutput(const std::string &command);

// Polls condition every 20 ms until it holds (true) or ms have passed (false).
bool WaitUntil(const std::function<bool()> &condition, int ms);

// The id of the first visible window whose title matches the regular
// expression (xdotool's), or empty.
std::string FindVisibleWindow(const std::string &titlePattern);

// Types keys (xdotool key names, blank-separated) into the focused window.
void SendKeys(const std::string &keys);

// Raises and focuses window, waiting until it has the focus.
void ActivateWindow(const std::string &window);

}  // namespace testsupport
