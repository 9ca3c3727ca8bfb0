#pragma once

// The far end of a line as a receiving UART sees it: a thread that reads the
// master side of a pseudo-terminal no faster than the line rate, so that
// bytes leave the slave one character time after another.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace serialtest {

class PacedReader {
   public:
    PacedReader(int masterFd, std::uint32_t baud, std::uint32_t bitsPerByte)
        : fd_(masterFd), bytesPerSecond_(double(baud) / bitsPerByte), thread_([this] { Run(); })
    {
    }
    ~PacedReader()
    {
        stop_ = true;
        thread_.join();
    }
    PacedReader(const PacedReader &) = delete;
    PacedReader &operator=(const PacedReader &) = delete;

    std::vector<std::uint8_t> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Waits until count bytes have come or timeoutMs has passed.
    std::vector<std::uint8_t> WaitFor(std::size_t count, int timeoutMs) const
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return received();
    }

   private:
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        // The line's credit: bytes it could have carried since it was last
        // idle. An idle line carries nothing, so credit does not pile up.
        double credit = 0;
        Clock::time_point last = Clock::now();
        while (!stop_) {
            const Clock::time_point now = Clock::now();
            credit = std::min(
                credit + std::chrono::duration<double>(now - last).count() * bytesPerSecond_, 64.0);
            last = now;
            const auto whole = static_cast<std::size_t>(credit);
            if (whole == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            std::uint8_t buffer[64];
            const ssize_t n = ::read(fd_, buffer, std::min(whole, sizeof buffer));
            if (n > 0) {
                credit -= double(n);
                std::lock_guard lock(mutex_);
                received_.insert(received_.end(), buffer, buffer + n);
            } else {
                credit = 0;  // idle line
                pollfd p{fd_, POLLIN, 0};
                (void)::poll(&p, 1, 5);
                last = Clock::now();
            }
        }
    }

    int fd_;
    double bytesPerSecond_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> received_;
    std::thread thread_;
};

}  // namespace serialtest
