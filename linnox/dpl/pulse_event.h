#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace linnox {

// An auto-reset event that is only ever pulsed: a pulse wakes one thread that
// is registered as waiting at that moment and is otherwise lost. Nothing is
// remembered for a later waiter, so an ACK that arrives while no frame waits
// for one can never be taken for the ACK of the next frame.
//
// A Waiter registers before the event it waits for can happen (a frame
// sender registers before writing its frame), so an answer that comes back
// faster than the sender reaches Wait() still counts.
class PulseEvent {
   public:
    class Waiter {
       public:
        explicit Waiter(PulseEvent &event);
        ~Waiter();
        Waiter(const Waiter &) = delete;
        Waiter &operator=(const Waiter &) = delete;

        // True when a pulse reached this waiter since it registered, waiting
        // up to timeout for one.
        bool Wait(std::chrono::milliseconds timeout);

       private:
        PulseEvent &event_;
    };

    void Pulse();
    bool Wait(std::chrono::milliseconds timeout)
    {
        Waiter w(*this);
        return w.Wait(timeout);
    }

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t waiters_ = 0;
    std::size_t releases_ = 0;  // pulses given to registered waiters, not yet taken
};

}  // namespace linnox
