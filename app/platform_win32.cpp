#include <windows.h>
// after windows.h
#include <timeapi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform.h"

void PrepareProcess()
{
    // Unattended: a drive or device that is not ready fails the call that
    // met it instead of opening a box nobody answers.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The engine's pauses and the link's waits are timed in milliseconds;
    // Windows' default timer tick of about 15.6 ms would stretch each of
    // them. Ends with the process.
    timeBeginPeriod(1);
}

bool StandardErrorIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

// The console's control handler runs on a thread Windows starts for it.
struct CtrlWatch {
    std::function<void()> onStop;
};

std::mutex watchLock;  // guards watching
std::condition_variable watchEnded;
CtrlWatch *watching = nullptr;

// Windows ends the process once the handler returns from a closed console
// window, a log-off or a shutdown: it waits for the run to be abandoned and
// the log to say so, a little less than the time Windows allows.
constexpr std::chrono::milliseconds kCloseGraceMs{4500};

BOOL WINAPI OnConsoleControl(DWORD type)
{
    std::unique_lock<std::mutex> lock(watchLock);
    if (watching == nullptr) {
        return FALSE;
    }
    watching->onStop();
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
        watchEnded.wait_for(lock, kCloseGraceMs, [] { return watching == nullptr; });
    }
    return TRUE;
}

}  // namespace

struct ConsoleStop::Watch : CtrlWatch {};

ConsoleStop::ConsoleStop(std::function<void()> onStop) : watch_(std::make_unique<Watch>())
{
    watch_->onStop = std::move(onStop);
    {
        const std::lock_guard<std::mutex> lock(watchLock);
        watching = watch_.get();
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

ConsoleStop::~ConsoleStop()
{
    {
        const std::lock_guard<std::mutex> lock(watchLock);
        watching = nullptr;
    }
    watchEnded.notify_all();
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}
