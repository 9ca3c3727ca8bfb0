#pragma once

// The engine's own thread. Every engine call of a check or a run is made
// there, one at a time and in the order handed over, so the dialog's thread
// never sleeps in an erase wait or blocks on a port read, and the engine
// still has a single caller. What a call found comes back to the dialog's
// thread as an answer.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs on the dialog's thread.
using EngineAnswer = std::function<void()>;
// Runs on the engine's thread; returns the answer to hand back (may be empty).
using EngineWork = std::function<EngineAnswer()>;

// Where the dialog's decisions hand their engine calls (a fake in tests).
class EngineThread {
   public:
    virtual ~EngineThread() = default;
    virtual void Submit(EngineWork work) = 0;
};

class EngineWorker final : public EngineThread {
   public:
    // Called on the engine's thread with each answer; delivers it to the
    // dialog's thread.
    using Poster = std::function<void(EngineAnswer)>;

    explicit EngineWorker(Poster post);
    ~EngineWorker() override;  // Finish()
    EngineWorker(const EngineWorker &) = delete;
    EngineWorker &operator=(const EngineWorker &) = delete;

    void Submit(EngineWork work) override;
    // Does the work already handed over, then ends the thread. Nobody is
    // left to take answers by then, so they are dropped; work submitted
    // afterwards is not done.
    void Finish();

   private:
    void Loop();

    Poster post_;
    std::mutex mutex_;  // guards queue_ and finishing_
    std::condition_variable wake_;
    std::deque<EngineWork> queue_;
    bool finishing_ = false;
    std::thread thread_;  // last: starts once the members above exist
};
