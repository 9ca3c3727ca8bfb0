/*
 * Tracks registered waiters and untaken releases under one mutex, so each pulse frees at most one
 * waiter registered at that moment.
 */
#include "pulse_event.h"

namespace linnox {

PulseEvent::Waiter::Waiter(PulseEvent &event) : event_(event)
{
    std::lock_guard lock(event_.mutex_);
    ++event_.waiters_;
}

PulseEvent::Waiter::~Waiter()
{
    std::lock_guard lock(event_.mutex_);
    --event_.waiters_;
    // A release meant for a waiter that left without taking it is lost.
    if (event_.releases_ > event_.waiters_) event_.releases_ = event_.waiters_;
}

bool PulseEvent::Waiter::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(event_.mutex_);
    if (!event_.cv_.wait_for(lock, timeout, [this] { return event_.releases_ > 0; })) return false;
    --event_.releases_;
    return true;
}

void PulseEvent::Pulse()
{
    {
        std::lock_guard lock(mutex_);
        // With one waiter already holding a release, a second pulse returns here and is lost.
        if (releases_ >= waiters_) return;
        ++releases_;
    }
    cv_.notify_all();
}

}  // namespace linnox
