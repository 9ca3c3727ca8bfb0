// Closing a recorder or a filter while another thread is inside an input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "fake_link.h"
#include "linnox.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> gInside{false};
std::atomic<int> gEntered{0};

// Stays inside long enough for the closing thread to arrive while it runs.
void SlowCallback()
{
    gInside = true;
    ++gEntered;
    std::this_thread::sleep_for(2ms);
    gInside = false;
}

// A port kind whose close must wait for the callback an input is running.
struct RaceCase {
    const char *name;
    void (*open)(const char *pattern);  // opens port 0 with SlowCallback registered
    void (*feedOnce)();                 // one input on port 0 that reaches SlowCallback
    int (*close)();
};

const RaceCase kRaceCases[] = {
    {"Dlog",
     [](const char *pattern) {
         ASSERT_EQ(Dlog_Open(0, pattern, 1), 1);
         ASSERT_EQ(Dlog_RegisterCallback(0, [](int, int, std::uint8_t *) { SlowCallback(); }), 1);
     },
     [] {
         thread_local std::vector<std::uint8_t> frame =
             MakeFrame(1, 1, 1, std::vector<std::uint8_t>(100));
         Dlog_InputData(0, static_cast<std::uint16_t>(frame.size()), frame.data());
     },
     [] { return Dlog_Close(0); }},
    {"Osmsg",
     [](const char *) {
         ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
         ASSERT_EQ(Osmsg_RegisterAllMsgs(0, [](int, int, int, std::uint8_t *) { SlowCallback(); }),
                   1);
         ASSERT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER",
                                           [](int, int, int, std::uint8_t *) { SlowCallback(); }),
                   1);
     },
     [] {
         thread_local std::vector<std::uint8_t> message = [] {
             std::vector<std::uint8_t> m(12, 0);
             m[0] = 47;
             return m;
         }();
         Osmsg_Filter(0, 1, message.data());
     },
     [] { return Osmsg_Close(0); }},
};

TEST(CloseRace, CloseWaitsForTheCallbackInProgress)
{
    for (const RaceCase &c : kRaceCases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        testsupport::ScratchDir dir{"dlog-test"};
        const std::string pattern = (dir.Path() / "race-%H%M%S").string();
        for (int round = 0; round < 5; ++round) {
            ASSERT_NO_FATAL_FAILURE(c.open(pattern.c_str()));
            gEntered = 0;
            std::atomic<bool> stop{false};
            std::thread feeder([&] {
                while (!stop) c.feedOnce();
            });
            while (gEntered < 2) std::this_thread::yield();
            ASSERT_EQ(c.close(), 1);
            EXPECT_FALSE(gInside);  // Close returned only after the callback finished
            const int entered = gEntered;
            std::this_thread::sleep_for(10ms);
            EXPECT_EQ(gEntered, entered);  // and nothing reaches it after Close
            stop = true;
            feeder.join();
        }
    }
}

TEST(CloseRace, CallbackMayCloseItsOwnPort)
{
    FakeLink link;
    ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Osmsg_RegisterAllMsgs(0, [](int, int, int, std::uint8_t *) { Osmsg_Close(0); }), 1);
    ASSERT_EQ(Osmsg_RegisterInterface(0, "OS_DLOG_INTER",
                                      [](int, int, int, std::uint8_t *) { ADD_FAILURE(); }),
              1);
    std::vector<std::uint8_t> message(12, 0);
    message[0] = 47;
    Osmsg_Filter(0, 1, message.data());  // ASan would catch a use of the freed table
    EXPECT_EQ(Osmsg_Close(0), 0);

    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, [](int, int, std::uint8_t *) { Dlog_Close(0); }), 1);
    std::vector<std::uint8_t> two = MakeFrame(1, 1, 1, {});
    const std::vector<std::uint8_t> second = MakeFrame(2, 1, 1, {});
    two.insert(two.end(), second.begin(), second.end());
    Dlog_InputData(0, static_cast<std::uint16_t>(two.size()), two.data());
    EXPECT_EQ(Dlog_IsOpen(0), 0);
}

// An input holds the recorder's input lock while the filter takes its own
// lock, so a losing Osmsg_Open must give its recorder back without holding
// the filter's lock. TSan reports the inverted order even though the two
// orders occur one after the other here.
TEST(CloseRace, LosingOsmsgOpenClosesItsRecorderOutsideTheFilterLock)
{
    FakeLink link;
    ASSERT_EQ(Osmsg_Open(3, nullptr, 0), 1);
    std::vector<std::uint8_t> frame = MakeFrame(0x0102, 47, 5, {0x5E});
    ASSERT_NE(link.dlogCallback, nullptr);
    link.dlogCallback(3, static_cast<std::uint16_t>(frame.size()), frame.data());
    ASSERT_EQ(Osmsg_Close(3), 1);

    // A second opening of the filter completes while the first one is
    // opening the link for its recorder; the first one then loses.
    link.onOpen = [](std::uint8_t port) { EXPECT_EQ(Osmsg_Open(port, nullptr, 0), 1); };
    EXPECT_EQ(Osmsg_Open(3, nullptr, 0), 0);
    link.onOpen = nullptr;
    EXPECT_EQ(Osmsg_Close(3), 1);  // the winner's filter is still there
}

// A program mutex that a callback takes, while the program holds it and
// registers: registration must not wait for the callback.
std::mutex gProgramMutex;
std::atomic<bool> gWaiting{false};
std::atomic<bool> gGiveUp{false};

void TakeProgramMutex()
{
    gWaiting = true;
    // Gives up only when the test has already found the deadlock. (Plain
    // try_lock: ThreadSanitizer does not see timed locks taken.)
    while (!gProgramMutex.try_lock()) {
        if (gGiveUp) return;
        std::this_thread::sleep_for(1ms);
    }
    gProgramMutex.unlock();
}

struct RegisterCase {
    const char *name;
    void (*open)();       // port 0 with TakeProgramMutex as its callback
    void (*feedOnce)();   // one input on port 0 that reaches the callback
    void (*underLock)();  // what the program does holding its mutex
};

void FeedFrame()
{
    std::vector<std::uint8_t> frame = MakeFrame(1, 47, 5, std::vector<std::uint8_t>(4));
    Dlog_InputData(0, static_cast<std::uint16_t>(frame.size()), frame.data());
}

void OpenFilterOnRecorder()
{
    ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Osmsg_Open(0, nullptr, 0), 1);
    ASSERT_EQ(Dlog_RegisterCallback(0, Osmsg_Filter), 1);
    ASSERT_EQ(Osmsg_RegisterAllMsgs(0, [](int, int, int, std::uint8_t *) { TakeProgramMutex(); }),
              1);
}

const RegisterCase kRegisterCases[] = {
    {"Dlog_RegisterCallback",
     [] {
         ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
         ASSERT_EQ(Dlog_RegisterCallback(0, [](int, int, std::uint8_t *) { TakeProgramMutex(); }),
                   1);
     },
     FeedFrame, [] { EXPECT_EQ(Dlog_RegisterCallback(0, nullptr), 1); }},
    {"Dlog_StoreInfo",
     [] {
         ASSERT_EQ(Dlog_Open(0, nullptr, 0), 1);
         ASSERT_EQ(Dlog_RegisterCallback(0, [](int, int, std::uint8_t *) { TakeProgramMutex(); }),
                   1);
     },
     FeedFrame,
     [] { EXPECT_NE(Dlog_StoreInfo(0, 2, reinterpret_cast<const std::uint8_t *>("v1")), 0); }},
    {"Osmsg_RegisterAllMsgs", OpenFilterOnRecorder, FeedFrame,
     [] { EXPECT_EQ(Osmsg_RegisterAllMsgs(0, nullptr), 1); }},
    {"Osmsg_RegisterInterface", OpenFilterOnRecorder, FeedFrame,
     [] {
         EXPECT_EQ(
             Osmsg_RegisterInterface(0, "OS_DLOG_INTER", [](int, int, int, std::uint8_t *) {}), 1);
     }},
    {"Osmsg_RegisterPrim", OpenFilterOnRecorder, FeedFrame,
     [] {
         EXPECT_EQ(Osmsg_RegisterPrim(0, "OS_DLOG_INTER", "OSLOG_DLOG_INFO_IND_PID",
                                      [](int, int, int, std::uint8_t *) {}),
                   1);
     }},
};

TEST(CallbackLocks, RegistrationNeverWaitsForARunningCallback)
{
    for (const RegisterCase &c : kRegisterCases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        ASSERT_NO_FATAL_FAILURE(c.open());
        gWaiting = false;
        gGiveUp = false;
        std::atomic<bool> registered{false};
        std::thread program;
        {
            std::unique_lock held(gProgramMutex);
            std::thread feeder(c.feedOnce);
            while (!gWaiting) std::this_thread::yield();
            program = std::thread([&] {
                c.underLock();
                registered = true;
            });
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!registered && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_TRUE(registered) << "registration waited for the callback";
            gGiveUp = true;  // lets a deadlocked callback return
            held.unlock();
            feeder.join();
        }
        program.join();
        Osmsg_Close(0);
        Dlog_Close(0);
    }
}

}  // namespace
