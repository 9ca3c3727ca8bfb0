#include "upg_wait.h"

#include <chrono>
#include <thread>

namespace {

std::uint64_t RealNowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealSleepMs(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
    g_seam.sleepMs(ms);
}
