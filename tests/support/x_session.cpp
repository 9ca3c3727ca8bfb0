/*
 * Starts a private Xvfb and reads back, through a pipe, the display number it chose. It then
 * exports DISPLAY, starts openbox with a scratch configuration home, and polls xprop until a
 * window manager announces itself. Destruction stops openbox before Xvfb. The free helpers run
 * shell lines through popen, mostly xdotool, and WaitUntil gives tests a polling timeout.
 */
#include "support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {

namespace {

// Xvfb's call passes the pipe's write end as keepFd, because the pipe is made close-on-exec.
ChildCommand Quiet(std::vector<std::string> argv, int keepFd = -1)
{
    ChildCommand command;
    command.argv = std::move(argv);
    command.in = Stream::Null;
    command.out = command.err = Stream::Null;
    command.keepFd = keepFd;
    return command;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

XSession::XSession(int startMs)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        problem_ = "no pipe";
        return;
    }
    // Xvfb writes the display number it took to the descriptor given.
    server_ =
        std::make_unique<ChildProcess>(Quiet({"Xvfb", "-displayfd", std::to_string(fds[1]),
                                              "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                             fds[1]));
    ::close(fds[1]);
    // Bytes are read one at a time until a newline, end of file, an error, or startMs passing
    // without a new byte (the limit restarts for each byte); for example "99\n" gives "99".
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&fd, 1, startMs) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        problem_ = "Xvfb did not start (is it installed?)";
        return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // openbox's own configuration, not the user's.
    configHome_ = std::make_unique<ScratchDir>("dunmere-openbox");
    ::setenv("XDG_CONFIG_HOME", configHome_->Path().c_str(), 1);
    manager_ = std::make_unique<ChildProcess>(Quiet({"openbox", "--sm-disable"}));
    if (!WaitUntil(
            [] {
                return ShellOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                           .find("window id") != std::string::npos;
            },
            startMs)) {
        problem_ = "openbox did not start (is it installed?)";
    }
}

XSession::~XSession()
{
    // openbox is ended before the X server it is connected to; configHome_ is removed later, when
    // the members are destroyed.
    manager_.reset();
    server_.reset();
}

std::string ShellOutput(const std::string &command)
{
    std::string text;
    if (std::FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

bool WaitUntil(const std::function<bool()> &condition, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        // The deadline is checked only after the condition fails, so a condition that holds at the
        // deadline still counts, and ms of 0 or less still tries the condition once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string FindVisibleWindow(const std::string &titlePattern)
{
    // titlePattern is wrapped in single quotes on a shell line, so it must contain none itself;
    // head keeps only the first id and Trimmed removes the newline after it.
    return Trimmed(ShellOutput("xdotool search --onlyvisible --name '" + titlePattern +
                               "' 2>/dev/null | head -n 1"));
}

void SendKeys(const std::string &keys)
{
    ShellOutput("xdotool key --delay 30 " + keys);
}

void ActivateWindow(const std::string &window)
{
    ShellOutput("xdotool windowactivate --sync " + window + " 2>/dev/null");
}

}  // namespace testsupport
