#include "upg_wait.h"

#include <linnox.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "upg.h"

namespace {

std::uint64_t RealNowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Stop requests come from another thread than the engine's; the sleep waits
// on them as well as on the time.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> requested{false};
    std::atomic<std::uint8_t> activePort{0};
};

StopSignal &Stop()
{
    static StopSignal signal;
    return signal;
}

void RealSleepMs(std::uint32_t ms)
{
    StopSignal &stop = Stop();
    std::unique_lock<std::mutex> lock(stop.mutex);
    stop.wake.wait_for(lock, std::chrono::milliseconds(ms),
                       [&stop] { return stop.requested.load(); });
}

constexpr UpgWaitSeam kRealSeam{RealNowMs, RealSleepMs};
UpgWaitSeam g_seam = kRealSeam;

}  // namespace

void Upg_SetWaitSeam(const UpgWaitSeam *seam)
{
    g_seam =
        (seam != nullptr && seam->nowMs != nullptr && seam->sleepMs != nullptr) ? *seam : kRealSeam;
}

std::uint64_t Upg_NowMs()
{
    return g_seam.nowMs();
}

void Upg_SleepMs(std::uint32_t ms)
{
    if (!Upg_StopRequested()) {
        g_seam.sleepMs(ms);
    }
}

void Upg_NoteActivePort(std::uint8_t port)
{
    Stop().activePort.store(port);
}

bool Upg_StopRequested()
{
    return Stop().requested.load();
}

void Upg_ClearStopRequest()
{
    Stop().requested.store(false);
}

void Upg_RequestStop()
{
    StopSignal &stop = Stop();
    {
        const std::lock_guard<std::mutex> lock(stop.mutex);
        stop.requested.store(true);
    }
    stop.wake.notify_all();
    // A read waiting for the device's answer ends now too; the port itself
    // stays the engine's to close.
    if (const std::uint8_t port = stop.activePort.load(); port != 0) {
        Com_PurgeRead(port);
    }
}
