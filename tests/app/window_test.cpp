// The real dunmere window on an X server (Xvfb) with a window manager
// (openbox), driven with synthetic keys (xdotool) against lbtsim: Return and
// Space during a check or run never end it, a close request asks and No
// keeps the run going to a valid info block, the window answers the window
// manager's ping all through the run, SIGTERM ends an automatic run with
// exit status 8, "Upgrade aborted" in the log and the port released; after a
// run no stray key starts another, and choosing another port clears the
// result; Yes to the abort question during the check ends the process at
// once, with nothing more sent to the device; the port list shows long names
// whole and a passing wheel picks no port. What the window shows is read off
// the screen (x_screen.h, image_reading.h).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dialog_templates.h"
#include "image_reading.h"
#include "support/child_process.h"
#include "support/lbtsim_process.h"
#include "support/scratch_dir.h"
#include "upgrade_dialog_controller.h"
#include "upgrade_result.h"
#include "x_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Deadlines are generous: the machine may be busy; nothing here is timed.
constexpr int kStartMs = 30000;
constexpr int kRunMs = 120000;

const char *const kMainTitle = "^Zolvani Phone/LBT Dunmere$";
const char *const kQuestionTitle = "^Dunmere$";

// A child process found on PATH, with the test's environment; standard
// output to a file. Ended (SIGTERM, then SIGKILL) when destroyed.
class Child : public testsupport::ChildProcess {
   public:
    Child(std::vector<std::string> args, const std::string &directory = {},
          const std::string &output = "/dev/null", int keepFd = -1)
        : ChildProcess(CommandFor(std::move(args), directory, output, keepFd))
    {
    }

   private:
    static testsupport::ChildCommand CommandFor(std::vector<std::string> args,
                                                const std::string &directory,
                                                const std::string &output, int keepFd)
    {
        testsupport::ChildCommand command;
        command.argv = std::move(args);
        command.directory = directory;
        command.out = testsupport::Stream::File;
        command.outputFile = output;
        command.keepFd = keepFd;
        return command;
    }
};

// Runs a shell command line; its standard output.
std::string Capture(const std::string &command)
{
    std::string text;
    if (std::FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return text;
}

bool WaitUntil(const std::function<bool()> &condition, int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The id of the visible window whose title matches, or empty.
std::string FindWindow(const char *title)
{
    std::string id = Capture(std::string("xdotool search --onlyvisible --name '") + title +
                             "' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
        id.pop_back();
    }
    return id;
}

void Keys(const std::string &keys)
{
    Capture("xdotool key --delay 30 " + keys);
}

// Xvfb on a display number it picks itself, and openbox managing it, for
// the whole suite; DISPLAY names it for every child.
class WindowTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { StartServer("1024x768x24"); }
    // screen: Xvfb's, "WIDTHxHEIGHTxDEPTH".
    static void StartServer(const char *screen)
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        server_ = new Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                             "-nolisten", "tcp"},
                            {}, "/dev/null", fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd fd{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&fd, 1, kStartMs) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        // openbox's own configuration, not the user's.
        configHome_ = new testsupport::ScratchWorkDir;
        ::setenv("XDG_CONFIG_HOME", configHome_->Path().c_str(), 1);
        manager_ = new Child({"openbox", "--sm-disable"});
        ASSERT_TRUE(WaitUntil(
            [] {
                return Capture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                           .find("window id") != std::string::npos;
            },
            kStartMs))
            << "openbox did not start (is it installed?)";
    }
    static void TearDownTestSuite()
    {
        delete manager_;
        delete server_;
        delete configHome_;
        manager_ = server_ = nullptr;
        configHome_ = nullptr;
    }

    std::string Log() const { return testsupport::ReadFileText(directory_.Path() / "log.txt"); }
    bool LogHas(const std::string &text) const { return Log().find(text) != std::string::npos; }
    bool WaitForLog(const std::string &text, int ms = kRunMs)
    {
        return WaitUntil([&] { return LogHas(text); }, ms);
    }
    // Starts dunmere on COM1, mapped to the simulator's line; every other
    // port leads to a path in the test's folder where nothing is (portPath_
    // names it), so that no key or wheel reaches a port of the machine.
    Child *StartDunmere(const testsupport::LbtsimProcess &sim, std::vector<std::string> args)
    {
        ::setenv("LINNOX_COM1", sim.SlavePath().c_str(), 1);
        for (int port = 2; port <= kPortCount; ++port) {
            const std::string path =
                (directory_.Path() / (portPath_ ? portPath_(port) : "COM" + std::to_string(port)))
                    .string();
            ::setenv(("LINNOX_COM" + std::to_string(port)).c_str(), path.c_str(), 1);
        }
        // Under AddressSanitizer, two reports from libraries of Qt's X11
        // platform: libxkbcommon-x11 strndup()s a keymap name that is not
        // NUL-terminated within its buffer (strict string checks), and libdbus
        // keeps a buffer to the end. Leaks of dunmere's own are looked for by
        // the tests that run it offscreen. (Ignored by a plain build.)
        const char *asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 ((asan != nullptr ? std::string(asan) + ":" : std::string()) +
                  "strict_string_checks=0:detect_leaks=0")
                     .c_str(),
                 1);
        args.insert(args.begin(), DUNMERE_BINARY);
        dunmere_ = std::make_unique<Child>(args, directory_.Path().string());
        std::string window;
        EXPECT_TRUE(WaitUntil([&] { return !(window = FindWindow(kMainTitle)).empty(); }, kStartMs))
            << "no dunmere window";
        window_ = window;
        return dunmere_.get();
    }
    void Activate() { Capture("xdotool windowactivate --sync " + window_ + " 2>/dev/null"); }
    // Where control id of the main dialog lies on the screen: its place in
    // the template scaled to the window (height: that of the closed list).
    windowtest::Box ControlBox(int id) const
    {
        const windowtest::Box window = screen_.WindowArea(window_);
        const DialogTemplate &dialog = MainDialogTemplate();
        for (const ControlTemplate &c : dialog.controls) {
            if (c.id == id) {
                const auto x = [&](int du) { return du * window.width / dialog.width; };
                const auto y = [&](int du) { return du * window.height / dialog.height; };
                const int height =
                    c.kind == ControlKind::DropDownList ? kClosedListUnits : c.height;
                return {window.x + x(c.x), window.y + y(c.y), x(c.width), y(height)};
            }
        }
        return {};
    }
    // Points the mouse at the middle of box.
    static void MouseTo(const windowtest::Box &box)
    {
        Capture("xdotool mousemove " + std::to_string(box.x + box.width / 2) + " " +
                std::to_string(box.y + box.height / 2));
    }
    // Keys an operator might press by mistake, again and again.
    void StrayKeys()
    {
        Activate();
        for (int i = 0; i < 4; ++i) {
            Keys("Return space KP_Enter space Return");
        }
    }
    // A close request goes to the question; the key given answers it.
    void CloseAskedAndAnswered(const std::string &closeKeys, const std::string &answerKey)
    {
        Activate();
        Keys(closeKeys);
        ASSERT_TRUE(WaitUntil([] { return !FindWindow(kQuestionTitle).empty(); }, kStartMs))
            << "no question after " << closeKeys;
        Keys(answerKey);
        ASSERT_TRUE(WaitUntil([] { return FindWindow(kQuestionTitle).empty(); }, kStartMs))
            << answerKey << " did not answer the question";
    }

    // Waits until the log has stopped growing for a while: the dialog has
    // taken in what the engine did last.
    void WaitForQuietLog()
    {
        std::string last = Log();
        int quietMs = 0;
        WaitUntil(
            [&] {
                const std::string now = Log();
                quietMs = now == last ? quietMs + 20 : 0;
                last = now;
                return quietMs >= 1500;
            },
            kStartMs);
    }
    // The port was closed properly: its exclusive mark is gone.
    static void ExpectPortReleased(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int exclusive = -1;
        EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(fd);
    }

    static Child *server_;
    static Child *manager_;
    static testsupport::ScratchWorkDir *configHome_;
    // Presses Upgrade with the selected port leading nowhere: the port the
    // engine names in its log ("COM<n> is <path>: the device does not
    // exist"), once the message box has been answered; 0 when none.
    int PortUpgradeTries()
    {
        const std::size_t before = Log().size();
        Keys("alt+u");
        const std::regex named("\nCOM(\\d+) is ");
        std::smatch m;
        std::string added;
        if (!WaitUntil([&] { return std::regex_search(added = Log().substr(before), m, named); },
                       kStartMs) ||
            !WaitUntil([] { return !FindWindow(kQuestionTitle).empty(); }, kStartMs)) {
            return 0;
        }
        Keys("Return");
        WaitUntil([] { return FindWindow(kQuestionTitle).empty(); }, kStartMs);
        return std::stoi(m[1]);
    }
    // The closed list's height in dialog units, about: the template gives
    // that of the open one.
    static constexpr int kClosedListUnits = 12;

    testsupport::ScratchWorkDir directory_;
    std::function<std::string(int port)> portPath_;  // in directory_, for ports 2 to 32
    std::unique_ptr<Child> dunmere_;
    std::string window_;
    windowtest::XScreen screen_;
};

Child *WindowTest::server_ = nullptr;
Child *WindowTest::manager_ = nullptr;
testsupport::ScratchWorkDir *WindowTest::configHome_ = nullptr;

bool InfoBlockValid(const std::string &report)
{
    static const std::regex valid("\"info_block\": \\{[^}]*\"valid\": true");
    return std::regex_search(report, valid);
}

TEST_F(WindowTest, StrayKeysAndCloseRequestsNeverEndAnUpgrade)
{
    const auto report = directory_.Path() / "report.json";
    // Met in its normal firmware: the check searches the AT baud rate.
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {}, report.string());
    ASSERT_FALSE(sim.SlavePath().empty());
    Child *dunmere = StartDunmere(sim, {"-p", "1"});
    Child probe({WM_PING_PROBE, window_, "50", "20000"}, {},
                (directory_.Path() / "ping.txt").string());

    Activate();
    Keys("Return");  // Upgrade is the default button
    ASSERT_TRUE(WaitForLog("Trying", kStartMs)) << Log();
    CloseAskedAndAnswered("alt+F4", "Return");  // the close box's request, during the check
    StrayKeys();
    ASSERT_TRUE(WaitForLog("-----[ Started Programming ]-----")) << Log();
    CloseAskedAndAnswered("Escape", "space");
    StrayKeys();
    ASSERT_TRUE(WaitForLog("-----[ Finished Programming ]-----")) << Log();
    EXPECT_EQ(dunmere->Wait(0), Child::kRunning);
    EXPECT_FALSE(LogHas("Upgrade aborted")) << Log();

    // The window answered its pings all along (the measure against 200 ms is
    // bench/app/window_ping.sh; this bound only catches a frozen window).
    ::kill(probe.Pid(), SIGTERM);
    EXPECT_EQ(probe.Wait(kStartMs), 0);
    const std::string pings = testsupport::ReadFileText(directory_.Path() / "ping.txt");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(pings, m, std::regex("pings (\\d+) answered (\\d+) max_ms ([0-9.]+)")))
        << pings;
    std::printf("window pings: %s", pings.c_str());
    EXPECT_GT(std::stoi(m[1]), 20) << pings;
    EXPECT_EQ(m[1], m[2]) << pings;
    EXPECT_LT(std::stod(m[3]), 3000.0) << pings;

    // Nothing runs now: the close box closes without asking.
    Activate();
    Keys("alt+F4");
    EXPECT_EQ(dunmere->Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure));
    sim.Stop();
    const std::string reportText = testsupport::ReadFileText(report);
    EXPECT_TRUE(InfoBlockValid(reportText)) << reportText;
}

TEST_F(WindowTest, SigtermEndsAnAutomaticRunCleanlyEvenWithTheQuestionOpen)
{
    const auto report = directory_.Path() / "report.json";
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--start-in-programmer"}, report.string());
    ASSERT_FALSE(sim.SlavePath().empty());
    Child *dunmere = StartDunmere(sim, {"-a", "-p", "1"});
    ASSERT_TRUE(WaitForLog("-----[ Started Programming ]-----", kStartMs)) << Log();
    StrayKeys();
    // With -a the window's close request asks as well; it stays open.
    Activate();
    Keys("alt+F4");
    ASSERT_TRUE(WaitUntil([] { return !FindWindow(kQuestionTitle).empty(); }, kStartMs));
    ASSERT_EQ(dunmere->Wait(0), Child::kRunning) << Log();

    ::kill(dunmere->Pid(), SIGTERM);
    EXPECT_EQ(dunmere->Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure));
    EXPECT_TRUE(LogHas("\r\nUpgrade aborted\r\n")) << Log();
    EXPECT_FALSE(LogHas("Finished Programming")) << Log();

    ExpectPortReleased(sim.SlavePath());
    sim.Stop();
    EXPECT_FALSE(InfoBlockValid(testsupport::ReadFileText(report)));
}

// With -a and a display the result stays on screen before the window
// closes; a stop signal in that time ends the program at once, its result
// kept.
TEST_F(WindowTest, AutomaticRunLeavesItsResultOnScreenUntilAStop)
{
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--start-in-programmer"},
                                   (directory_.Path() / "report.json").string());
    ASSERT_FALSE(sim.SlavePath().empty());
    ::setenv("DUNMERE_RESULT_HOLD_MS", "60000", 1);
    Child *dunmere = StartDunmere(sim, {"-a", "-p", "1"});
    ::unsetenv("DUNMERE_RESULT_HOLD_MS");
    ASSERT_TRUE(WaitForLog("-----[ Finished Programming ]-----")) << Log();
    WaitForQuietLog();
    EXPECT_EQ(dunmere->Wait(0), Child::kRunning);
    EXPECT_FALSE(FindWindow(kMainTitle).empty());

    ::kill(dunmere->Pid(), SIGTERM);
    EXPECT_EQ(dunmere->Wait(kStartMs), ExitStatusOf(UpgradeResult::Success));
    sim.Stop();
}

std::size_t Count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(WindowTest, NoStrayKeyStartsAnotherFlashAfterARun)
{
    const auto report = directory_.Path() / "report.json";
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--start-in-programmer"}, report.string());
    ASSERT_FALSE(sim.SlavePath().empty());
    Child *dunmere = StartDunmere(sim, {"-p", "1"});
    Activate();
    Keys("Return");  // at start Upgrade is the default button
    ASSERT_TRUE(WaitForLog("-----[ Finished Programming ]-----")) << Log();
    WaitForQuietLog();

    // Return, Space and keypad Enter, wherever the focus was left, start
    // nothing: a new check would log within a second or two.
    const std::string before = Log();
    StrayKeys();
    Keys("Tab Tab Tab");  // on round the controls to the port list
    StrayKeys();
    WaitForQuietLog();
    EXPECT_EQ(Log(), before);

    // The result on the bar is COM1's: choosing another port clears it.
    const windowtest::Box bar = ControlBox(IDC_PROGRESS).Inset(2);
    const auto barColoured = [&] { return windowtest::ColouredShare(screen_.Grab(bar)); };
    EXPECT_GT(barColoured(), 0.5) << "no result on the bar";
    Activate();
    Keys("alt+c Down");
    EXPECT_TRUE(WaitUntil([&] { return barColoured() < 0.05; }, kStartMs))
        << "the result stays on the bar beside COM2";
    Keys("Up");  // COM1 again

    // Upgrade is one deliberate action away.
    Activate();
    Keys("alt+u");
    ASSERT_TRUE(WaitUntil([&] { return Log().size() > before.size(); }, kStartMs)) << Log();
    CloseAskedAndAnswered("Escape", "y");
    EXPECT_EQ(dunmere->Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure));
    EXPECT_EQ(Count(Log(), "-----[ Finished Programming ]-----"), 1u) << Log();
    sim.Stop();
}

TEST_F(WindowTest, YesDuringTheCheckEndsTheProcessAtOnce)
{
    const auto report = directory_.Path() / "report.json";
    // Its AT interface at the last rate the search tries: a long check.
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {"--at-baud", "600"}, report.string());
    ASSERT_FALSE(sim.SlavePath().empty());
    Child *dunmere = StartDunmere(sim, {"-p", "1"});
    Activate();
    Keys("Return");
    ASSERT_TRUE(WaitForLog("Trying 115200 baud", kStartMs)) << Log();
    Keys("alt+F4");
    ASSERT_TRUE(WaitUntil([] { return !FindWindow(kQuestionTitle).empty(); }, kStartMs));
    const Clock::time_point answered = Clock::now();
    Keys("y");
    EXPECT_EQ(dunmere->Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure));
    const auto goneMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answered).count();
    std::printf("process gone %lld ms after Yes\n", static_cast<long long>(goneMs));
    // The goal is 0.5 s; the bound only separates "at once" from the rest
    // of the check (many seconds) on a busy machine.
    EXPECT_LT(goneMs, 3000);
    EXPECT_TRUE(LogHas("\r\nUpgrade aborted\r\n")) << Log();
    EXPECT_FALSE(LogHas("Couldn't find baud rate")) << Log();
    ExpectPortReleased(sim.SlavePath());

    sim.Stop();
    const std::string reportText = testsupport::ReadFileText(report);
    EXPECT_NE(reportText.find("\"programmer_starts\": 0"), std::string::npos) << reportText;
    EXPECT_EQ(reportText.find("AT+CGSN"), std::string::npos) << reportText;
}

}  // namespace

// Long port names: the closed list ends one in "..." and shows it whole as a
// tooltip; the open list is as wide as its widest name with the scroll bar
// beside it; a wheel turned over the list changes the port only when the
// list has the focus (one pass of the mouse must never pick another device).
TEST_F(WindowTest, PortListShowsWholeNamesAndTheWheelNeedsTheFocus)
{
    using windowtest::Box;
    // Each port's name two characters longer than the one before.
    portPath_ = [](int port) { return "adapter-" + std::string(2 * port, 'x') + "-end"; };
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {});
    ASSERT_FALSE(sim.SlavePath().empty());
    StartDunmere(sim, {"-p", "1"});
    ASSERT_TRUE(screen_.Connected());
    Activate();
    const Box list = ControlBox(IDC_COMPORT);
    // Inside the closed list's frame: its text and the arrow.
    const Box face{list.x + 3, list.y + 2, list.width - 6, list.height - 2};
    const auto grabFace = [&] { return screen_.Grab(face); };

    Keys("alt+c End");  // COM32: the longest name
    ASSERT_TRUE(WaitUntil(
        [&] {
            const windowtest::Image image = grabFace();
            return windowtest::EndsInEllipsis(image, {0, 0, face.width, face.height}, true);
        },
        kStartMs))
        << "the closed list does not end its name in an ellipsis";

    // The tooltip: a window of its own, far wider than the list.
    const auto wideWindow = [&](int minWidth) {
        for (const Box &box : screen_.UnframedWindows()) {
            if (box.width >= minWidth) return box;
        }
        return Box{};
    };
    MouseTo(face);
    Box tip;
    EXPECT_TRUE(WaitUntil([&] { return !(tip = wideWindow(2 * list.width)).Empty(); }, kStartMs))
        << "no tooltip with the whole name";
    Capture("xdotool mousemove 0 0");
    ASSERT_TRUE(WaitUntil([&] { return wideWindow(list.width).Empty(); }, kStartMs));

    // Open, at its end: each name two characters longer than the one above,
    // the last as much longer as the others, and inside the list.
    Keys("F4 End");
    Box popup;
    ASSERT_TRUE(WaitUntil([&] { return !(popup = wideWindow(list.width + 1)).Empty(); }, kStartMs));
    // A grab may catch the popup with its highlight drawn but its text not
    // yet: wait for three rows of growing names (names cut to one width never
    // show them, and fail here).
    std::optional<windowtest::ListRows> rows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            rows = windowtest::ReadListRows(screen_.Grab(popup), 2);
            return rows && rows->textEnds.size() == 3 && rows->textEnds[0] < rows->textEnds[1] &&
                   rows->textEnds[1] < rows->textEnds[2];
        },
        kStartMs))
        << "the open list never showed three names of growing length";
    const std::vector<int> &ends = rows->textEnds;
    EXPECT_GT(ends[1] - ends[0], 4);
    EXPECT_NEAR(ends[2] - ends[1], ends[1] - ends[0], 2) << "the longest name is cut short";
    EXPECT_LT(ends[2], rows->viewRight) << "the longest name runs under the scroll bar";
    const Box screenBox = screen_.Screen();
    EXPECT_TRUE(popup.x >= 0 && popup.Right() <= screenBox.Right());
    Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return wideWindow(list.width + 1).Empty(); }, kStartMs));

    // The wheel turned over the list without the focus (Tab moved it on)
    // leaves the port: Upgrade still tries COM32. With the focus it turns
    // the list.
    Keys("Tab");
    MouseTo(face);
    Capture("xdotool click --repeat 3 --delay 50 4");
    EXPECT_EQ(PortUpgradeTries(), 32);
    Keys("alt+c");
    Capture("xdotool click 4");
    EXPECT_EQ(PortUpgradeTries(), 31);
    sim.Stop();
}

// An 800x600 screen: a small notebook's, or a projector's.
class SmallScreenWindowTest : public WindowTest {
   protected:
    static void SetUpTestSuite() { StartServer("800x600x24"); }
};

// At scale 2 the whole window, its title bar and close box with it, is on
// the screen, and the close box closes it.
TEST_F(SmallScreenWindowTest, WholeWindowFitsAtScaleTwo)
{
    testsupport::LbtsimProcess sim(LBTSIM_BINARY, {});
    ASSERT_FALSE(sim.SlavePath().empty());
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    Child *dunmere = StartDunmere(sim, {"-p", "1"});
    ::unsetenv("QT_SCALE_FACTOR");
    ASSERT_TRUE(screen_.Connected());
    const windowtest::Box screen = screen_.Screen();
    const windowtest::Box inside = screen_.WindowArea(window_);
    windowtest::Box frame;
    // The window manager frames the window once it has placed it.
    ASSERT_TRUE(
        WaitUntil([&] { return !((frame = screen_.FrameArea(window_)) == inside); }, kStartMs));
    std::printf("window %dx%d, with its frame %dx%d at %d,%d\n", inside.width, inside.height,
                frame.width, frame.height, frame.x, frame.y);
    EXPECT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.Right() <= screen.Right() &&
                frame.Bottom() <= screen.Bottom())
        << "the window runs off the " << screen.width << "x" << screen.height << " screen";

    // The close box: the last button of the title bar, at its right end.
    const int titleHeight = inside.y - frame.y;
    Capture("xdotool mousemove " + std::to_string(frame.Right() - titleHeight / 2 - 1) + " " +
            std::to_string(frame.y + titleHeight / 2) + " click 1");
    EXPECT_EQ(dunmere->Wait(kStartMs), ExitStatusOf(UpgradeResult::OtherFailure));
    sim.Stop();
}
