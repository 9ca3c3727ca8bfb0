#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "dpl_link.h"
#include "last_failure.h"
#include "linnox.h"

namespace linnox {
namespace {

bool StartThreads(Link &link)
{
    try {
        if (!link.dispatchThread.joinable())
            link.dispatchThread = std::thread(DispatchThread, std::ref(link));
        if (!link.receiveThread.joinable()) {
            link.receiveThread = std::thread([&link] {
                const QuietSerialFailures quiet;
                ReceiveThread(link);
            });
        }
    } catch (const std::system_error &e) {
        NoteFailure(link.port, e.code().value(), "Dpl_Open", "cannot start a link thread");
        return false;
    }
    return true;
}

bool ThreadsPaused(const Link &link)
{
    return link.receivePaused.load() == 1 && link.dispatchPaused.load() == 1;
}

void ClearChannelsForClose(Link &link)
{
    for (std::size_t i = 0; i < kServiceCount; ++i) {
        if (kServices[i].keptThroughClose) continue;
        link.channels[i].callback.store(nullptr);
        link.channels[i].accept.store(0);
    }
    link.ipCallback.store(nullptr);
    link.ipMask.store(0);
    link.joiner.Clear();
    link.pendingDropped = false;
}

// Ends what each thread may be waiting on while the link is open: the
// receive thread's read (its input is discarded, which the closing does
// anyway) and the dispatch thread's wait for a message.
void WakeThreads(Link &link)
{
    Com_PurgeRead(link.port);
    link.messageArrived.Pulse();
}

// Waits for both threads to pause, waking them repeatedly, for at most
// kCloseWait; false when they did not pause.
bool WaitForPause(Link &link)
{
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    std::unique_lock idle(link.idleMutex);
    while (!ThreadsPaused(link)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        idle.unlock();
        WakeThreads(link);
        idle.lock();
        link.idleChanged.wait_until(idle, std::min(deadline, now + kCloseNudge),
                                    [&] { return ThreadsPaused(link); });
    }
    return true;
}

// The second half of a closing, once the open flag is down: waits for the
// threads to pause, then for a send still on the line (it stops after its
// current piece), and closes the serial port. The send lock is taken only
// after the pause, so a callback that sends meanwhile is not held up by the
// closing it holds up. False when a callback kept the dispatch thread busy.
bool FinishClose(Link &link)
{
    if (!WaitForPause(link)) return false;
    std::lock_guard send(link.sendLock);
    Com_Close(link.port);
    ClearChannelsForClose(link);
    return true;
}

bool CalledFromDispatch(const Link &link)
{
    return link.dispatchThreadId.load() == std::this_thread::get_id();
}

}  // namespace

void IdleWhileClosed(Link &link, std::atomic<int> &paused)
{
    std::unique_lock idle(link.idleMutex);
    if (link.open.load()) return;
    paused.store(1);
    link.idleChanged.notify_all();
    link.idleChanged.wait(idle, [&] { return link.open.load() != 0 || paused.load() == 0; });
}

void PauseWhileOpen(Link &link, std::chrono::milliseconds pause)
{
    std::unique_lock idle(link.idleMutex);
    link.idleChanged.wait_for(idle, pause, [&] { return link.open.load() == 0; });
}

}  // namespace linnox

using linnox::Link;
using linnox::LinkFor;

namespace {

constexpr const char *kOwnCallback = "called from a callback of the port";
constexpr const char *kStillRunning = "a callback of the port still runs";

int Refuse(std::uint8_t port, int code, const char *what, const char *detail)
{
    linnox::NoteFailure(port, code, what, detail);
    return 0;
}

}  // namespace

extern "C" LINNOX_API int Dpl_Open(uint8_t port, uint32_t baud)
{
    Link *link = LinkFor(port);
    if (!link) return 0;
    if (linnox::CalledFromDispatch(*link)) return Refuse(port, EDEADLK, "Dpl_Open", kOwnCallback);
    std::lock_guard life(link->lifecycleLock);
    if (link->open.load()) return Refuse(port, EBUSY, "Dpl_Open", "link already open");
    if (link->closeUnfinished) {
        if (!linnox::FinishClose(*link)) return Refuse(port, ETIMEDOUT, "Dpl_Open", kStillRunning);
        link->closeUnfinished = false;
    }
    if (!Com_Open(port, baud)) return 0;
    if (!linnox::StartThreads(*link)) {
        Com_Close(port);
        return 0;
    }
    {
        std::lock_guard idle(link->idleMutex);
        link->open.store(1);
    }
    link->idleChanged.notify_all();
    return 1;
}

extern "C" LINNOX_API int Dpl_Close(uint8_t port)
{
    Link *link = LinkFor(port);
    if (!link) return 0;
    // The dispatch thread cannot pause while it runs the caller.
    if (linnox::CalledFromDispatch(*link)) return Refuse(port, EDEADLK, "Dpl_Close", kOwnCallback);
    std::lock_guard life(link->lifecycleLock);
    if (link->open.load()) {
        std::lock_guard idle(link->idleMutex);
        link->open.store(0);
        link->receivePaused.store(0);
        link->dispatchPaused.store(0);
    } else if (!link->closeUnfinished) {
        return Refuse(port, ENOTCONN, "Dpl_Close", nullptr);
    }
    link->idleChanged.notify_all();
    link->closeUnfinished = !linnox::FinishClose(*link);
    if (link->closeUnfinished) return Refuse(port, ETIMEDOUT, "Dpl_Close", kStillRunning);
    return 1;
}

extern "C" LINNOX_API int Dpl_IsOpen(uint8_t port)
{
    Link *link = LinkFor(port);
    return link ? link->open.load() : 0;
}

extern "C" LINNOX_API int Dpl_GetStats(uint8_t port, Dpl_Stats *stats)
{
    Link *link = LinkFor(port);
    if (!link || !stats) return 0;
    const linnox::Counters &c = link->stats;
    *stats = Dpl_Stats{c.dlogOverflows.load(), c.tpiOverflows.load(),  c.ipOverflows.load(),
                       c.txAcked.load(),       c.txAckTimeouts.load(), c.txFailed.load(),
                       c.rxFrames.load(),      c.rxErrors.load(),      c.rxNaks.load()};
    return 1;
}
