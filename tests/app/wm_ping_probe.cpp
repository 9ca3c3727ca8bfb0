// Asks a window what a window manager asks to see whether it still lives:
// a _NET_WM_PING client message, answered by the window's program on its
// GUI thread. One ping at a time, every INTERVAL_MS, until the window is
// gone or the probe gets SIGTERM; then one summary line on standard output:
//   pings N answered A max_ms M p99_ms P over_200ms K
// A ping still unanswered after TIMEOUT_MS counts with that time.
//
// usage: wm_ping_probe WINDOW_ID INTERVAL_MS TIMEOUT_MS  (DISPLAY names the server)

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;
bool windowGone = false;

extern "C" void OnStop(int)
{
    stopRequested = 1;
}

extern "C" int OnXError(Display *, XErrorEvent *event)
{
    if (event->error_code == BadWindow) {
        windowGone = true;
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits for the answer to ping number stamp; false on time-out or stop.
bool AwaitPong(Display *display, Window window, long stamp, int timeoutMs, Atom protocols,
               Atom ping)
{
    const Clock::time_point start = Clock::now();
    while (stopRequested == 0 && !windowGone) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const XClientMessageEvent &message = event.xclient;
            if (event.type == ClientMessage && message.message_type == protocols &&
                static_cast<Atom>(message.data.l[0]) == ping && message.data.l[1] == stamp &&
                static_cast<Window>(message.data.l[2]) == window) {
                return true;
            }
        }
        const double left = timeoutMs - MsSince(start);
        if (left <= 0) {
            return false;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, std::min(50, static_cast<int>(left) + 1));
        XSync(display, False);  // notices a vanished window through the error handler
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: wm_ping_probe WINDOW_ID INTERVAL_MS TIMEOUT_MS\n");
        return 2;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const int intervalMs = std::atoi(argv[2]);
    const int timeoutMs = std::atoi(argv[3]);
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wm_ping_probe: cannot open the display\n");
        return 2;
    }
    signal(SIGTERM, OnStop);
    signal(SIGINT, OnStop);
    XSetErrorHandler(OnXError);
    const Window root = DefaultRootWindow(display);
    // The answer is sent to the root window: Qt sends it to the clients that
    // watch the root's structure (or redirect its children, the window
    // manager); GTK to those that watch its children.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    std::vector<double> latencies;
    int answered = 0;
    for (long stamp = 1; stopRequested == 0 && !windowGone; ++stamp) {
        // A window manager pings only windows on the screen: a dialog that
        // has closed and whose program is finishing is not asked.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || windowGone) {
            break;
        }
        if (attributes.map_state != IsViewable) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            continue;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(window);
        const Clock::time_point sent = Clock::now();
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        if (windowGone) {
            break;
        }
        const bool pong = AwaitPong(display, window, stamp, timeoutMs, protocols, ping);
        if (windowGone || (stopRequested != 0 && !pong)) {
            break;  // the program ended (or we were told to stop) before it could answer
        }
        latencies.push_back(pong ? MsSince(sent) : timeoutMs);
        answered += pong ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    const double maxMs = sorted.empty() ? 0 : sorted.back();
    const double p99 =
        sorted.empty()
            ? 0
            : sorted[(sorted.size() * 99) / 100 == sorted.size() ? sorted.size() - 1
                                                                 : (sorted.size() * 99) / 100];
    const auto over =
        std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 200; });
    std::printf("pings %zu answered %d max_ms %.1f p99_ms %.1f over_200ms %ld\n", latencies.size(),
                answered, maxMs, p99, static_cast<long>(over));
    XCloseDisplay(display);
    return 0;
}
