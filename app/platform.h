#pragma once

// What the program needs of its operating system outside the engine and
// Linnox, one implementation per platform (platform_posix.cpp,
// platform_win32.cpp).

#include <functional>
#include <memory>

// Before anything else runs: the exit status is the upgrade's result, so
// neither a closed pipe on standard output nor a file size limit may end the
// program (a failed write then costs its lines alone).
void PrepareProcess();

// Standard error is a terminal (a console window): the progress line is
// drawn there.
bool StandardErrorIsTerminal();

// The operator's stop requests while the console front end runs: SIGINT,
// SIGTERM and SIGHUP on POSIX; Ctrl+C, Ctrl+Break and a closed console
// window on Windows. onStop is called on a thread of the watcher's own, once
// per request; it must only hand the request on.
class ConsoleStop {
   public:
    explicit ConsoleStop(std::function<void()> onStop);
    // Stops watching. Once this returns onStop is not called any more.
    ~ConsoleStop();
    ConsoleStop(const ConsoleStop &) = delete;
    ConsoleStop &operator=(const ConsoleStop &) = delete;

   private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};
