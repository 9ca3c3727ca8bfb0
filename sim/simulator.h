#pragma once

// Runs one simulated LBT on a pseudo-terminal on its own thread, for the
// lbtsim program and for tests in the same process:
//
//   lbtsim::Simulator sim(options);
//   if (!sim.Start(&error)) ...;
//   open(sim.SlavePath()) ... talk to the device ...
//   lbtsim::Report r = sim.Finish();  // stops, dumps the flash if asked
//
// The thread reads what the host writes to the slave, checks the host's baud
// rate on every read (TCGETS2 on the master shows the slave's settings) and
// survives the host closing and reopening the slave any number of times.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ports/unique_fd.h"
#include "sim_device.h"
#include "sim_options.h"
#include "sim_report.h"
#include "sim_termios2.h"

namespace lbtsim {

class Simulator {
   public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Opens the pseudo-terminal (and the symlink) and starts the thread.
    bool Start(std::string *error);
    const std::string &SlavePath() const { return slavePath_; }
    // False once the device hung up (fault) or after Stop().
    bool Running() const { return running_.load(); }
    // Waits until the thread ends by itself (hang-up) or the time passes.
    bool WaitEnded(std::chrono::milliseconds timeout);

    // Thread-safe while running.
    lbtsim::Report Report();
    void SendMessage(DplMessage message);
    std::uint32_t HostBaud() const { return hostBaud_.load(); }

    void Stop();
    // Stop(), then the final report; writes the flash dump when the options
    // ask for one (an error text when that fails).
    lbtsim::Report Finish(std::string *error = nullptr);
    std::vector<std::uint8_t> Flash();

   private:
    void Run();
    void PollOnce();
    // Delivers due input, runs the device's timers and collects its output;
    // false once the device hung up the line. `deadline`: its next timer.
    bool RunDevice(TimePoint now, std::optional<TimePoint> &deadline);
    void WhileClosed(TimePoint now);
    // Host bytes read now, ahead of their delivery.
    std::size_t ReceiveRoom() const;
    // Takes what the host wrote, as much as ReceiveRoom() allows; false when
    // the slave side is closed and nothing is left to read.
    bool ReadInput(TimePoint now);
    void DeliverInput(TimePoint now);
    void WriteOutput(TimePoint now);
    SimClock::duration ByteTime() const;
    void HostGone();
    void CheckSettings(TimePoint now);
    void SetHostOpen(bool open, TimePoint now);

    Options options_;
    linnox::ports::UniqueFd master_;
    linnox::ports::UniqueFd wake_;
    std::string slavePath_;
    bool symlinkMade_ = false;

    std::mutex mutex_;  // guards device_
    std::optional<Device> device_;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> hostBaud_{0};
    std::atomic<std::uint64_t> wireNanos_{0};  // see lbtsim::Report::wireTimeUs
    std::mutex endMutex_;
    std::condition_variable ended_;

    // Thread-only state.
    struct PacedByte {
        TimePoint due;
        std::uint8_t byte;
        std::uint32_t baud;
    };
    std::vector<PacedByte> input_;
    std::size_t inputHead_ = 0;
    std::vector<std::uint8_t> output_;
    std::size_t outputHead_ = 0;
    TimePoint nextOut_{};
    TimePoint lastArrival_{};
    bool hostOpen_ = false;
    bool closedSeen_ = false;
    std::optional<LineSettings> initialSettings_;
};

}  // namespace lbtsim
