/*
 * One thread drains a queue of work items under a mutex and condition variable; each item runs
 * unlocked, and its answer goes out through post_ unless Finish has begun meanwhile.
 */
#include "engine_worker.h"

EngineWorker::EngineWorker(Poster post) : post_(std::move(post)), thread_([this] { Loop(); }) {}

EngineWorker::~EngineWorker()
{
    Finish();
}

void EngineWorker::Submit(EngineWork work)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (finishing_) {
            return;
        }
        queue_.push_back(std::move(work));
    }
    // Notified after the lock is released, so the woken thread need not wait for it.
    wake_.notify_one();
}

void EngineWorker::Finish()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        // Joinable only the first time, so a second Finish, as from the destructor after an
        // explicit call, returns at once.
        thread_.join();
    }
}

void EngineWorker::Loop()
{
    for (;;) {
        EngineWork work;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // finishing, and nothing left to do
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        EngineAnswer answer = work();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (finishing_) {
                // Finish began while this work ran, so no one may be left to take the answer; it
                // is dropped.
                answer = nullptr;
            }
        }
        if (answer) {
            post_(std::move(answer));
        }
    }
}
