#include "stop_signals.h"

#include <QSocketNotifier>

StopSignals::StopSignals(std::function<void()> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (pipe_.ReadFd() < 0) {
        return;  // the signals keep their default action
    }
    notifier_ = new QSocketNotifier(pipe_.ReadFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (pipe_.Drain()) {
            onSignal_();
        }
    });
}

StopSignals::~StopSignals()
{
    // The notifier goes before the pipe it watches is closed.
    delete notifier_;
}
