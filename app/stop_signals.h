#pragma once

// SIGINT and SIGTERM turned into a call on the GUI thread, so that a script
// (or Ctrl+C in its terminal) ends a check or run cleanly, with the port
// closed and the log saying so, instead of killing the program between two
// bytes of a command. The handler only writes a byte into a pipe; a socket
// notifier reads it in the event loop.

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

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
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
