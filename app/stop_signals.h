#pragma once

// The stop signals (see StopSignalPipe) as a call on the GUI thread: a
// socket notifier reads the pipe in the event loop.

#include <QObject>
#include <functional>

#include "stop_signal_pipe.h"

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
    std::function<void()> onSignal_;
    StopSignalPipe pipe_;
    QSocketNotifier *notifier_ = nullptr;
};
