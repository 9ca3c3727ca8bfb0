#pragma once

// SIGINT, SIGTERM and SIGHUP (a script's stop, Ctrl+C, a closed terminal or
// a dropped SSH session) turned into bytes on a pipe, so that they are
// handled as an ordinary event instead of stopping the program between two
// bytes of a command. The handler only writes one byte; the front end watches
// ReadFd() and calls Drain() when it becomes readable.

#include <array>
#include <csignal>

inline constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

class StopSignalPipe {
   public:
    // Installs the handlers; one at a time. Without a pipe (ReadFd() < 0)
    // the signals keep their default action.
    StopSignalPipe();
    // Puts the previous handlers back.
    ~StopSignalPipe();
    StopSignalPipe(const StopSignalPipe &) = delete;
    StopSignalPipe &operator=(const StopSignalPipe &) = delete;

    int ReadFd() const;
    // Reads what the handler wrote; true when a signal came.
    bool Drain();

   private:
    std::array<struct sigaction, kStopSignals.size()> previous_{};
};
