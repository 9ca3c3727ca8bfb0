#pragma once

// SIGINT, SIGTERM and SIGHUP turned into a call on the GUI thread, so that a
// script (or Ctrl+C in its terminal, or a closed terminal or dropped SSH
// session) ends a check or run cleanly, with the port closed and the log
// saying so, instead of killing the program between two bytes of a command. The handler only writes
// a byte into a pipe; a socket notifier reads it in the event loop.

#include <QObject>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

inline constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

class StopSignals : public QObject {
   public:
    // Installs the handlers; needs the application object. One at a time.
    explicit StopSignals(std::function<void()> onSignal, QObject *parent = nullptr);
    // Puts the previous handlers back.
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

   private:
    void Drain();

    std::function<void()> onSignal_;
    QSocketNotifier *notifier_ = nullptr;
    std::array<struct sigaction, kStopSignals.size()> previous_{};
};
