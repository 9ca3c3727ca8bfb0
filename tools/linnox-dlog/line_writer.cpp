/*
 * Writes lines to a file descriptor from a single thread that drains a bounded queue. Offer queues
 * a line under the mutex and wakes the thread; Run takes everything queued as one batch, writes it
 * with the lock released, and records the first write error; Finish sets stopping_ and waits for
 * an empty queue with no batch in flight. The condition variable changed_ signals in both
 * directions, to the writer and to the waiter in Finish.
 */
#include "line_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

// Run reads only members declared before thread_, which are initialised before the thread starts.
LineWriter::LineWriter(int fd) : fd_(fd), thread_([this] { Run(); }) {}

LineWriter::~LineWriter()
{
    // With a wait of 0, Finish succeeds only if everything is already written; only then does Run
    // reach its return, so joining cannot block.
    if (!abandoned_ && Finish(0)) thread_.join();
    // A thread blocked on output nobody reads stays blocked: it must not be
    // destroyed joinable, and the process is about to end.
    if (thread_.joinable()) thread_.detach();
}

bool LineWriter::Offer(std::string line)
{
    std::lock_guard lock(mutex_);
    // Lines offered after Finish has begun are refused as well.
    if (failed_ || stopping_ || queue_.size() >= kCapacity) {
        ++skipped_;
        return false;
    }
    queue_.push_back(std::move(line));
    changed_.notify_all();
    return true;
}

bool LineWriter::Finish(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // On time-out, wait_for gives the predicate's value, so done is true if the queue emptied just
    // in time.
    const bool done = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [this] { return queue_.empty() && !writing_; });
    if (!done) {
        // Only lines still queued are counted; a batch being written is left to the thread.
        skipped_ += queue_.size();
        queue_.clear();
        abandoned_ = true;
        return false;
    }
    return true;
}

std::uint64_t LineWriter::Skipped() const
{
    std::lock_guard lock(mutex_);
    return skipped_;
}

int LineWriter::Error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void LineWriter::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // Stopping ends the thread only with an empty queue, so lines offered before Finish are
        // written first.
        if (queue_.empty()) return;  // stopping with nothing left
        std::string batch;
        while (!queue_.empty()) {
            batch += queue_.front();
            queue_.pop_front();
        }
        const std::size_t lines =
            static_cast<std::size_t>(std::count(batch.begin(), batch.end(), '\n'));
        writing_ = true;
        // The lock is released during the write, so Offer never waits for output.
        lock.unlock();
        std::size_t at = 0;
        int error = 0;
        while (at < batch.size()) {
            const ssize_t n = ::write(fd_, batch.data() + at, batch.size() - at);
            // An interrupted write is retried; a write of zero bytes counts as EIO so the loop
            // cannot spin.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        lock.lock();
        writing_ = false;
        if (error != 0) {
            // Printing stops for good; what was not written counts as skipped.
            failed_ = true;
            error_ = error;
            // For a batch of 3 lines where the write stopped inside the second, written is 1 and 2
            // lines count as skipped, plus all still queued.
            const std::size_t written = static_cast<std::size_t>(
                std::count(batch.begin(), batch.begin() + static_cast<long>(at), '\n'));
            skipped_ += lines - written + queue_.size();
            queue_.clear();
        }
        changed_.notify_all();
        // After a failure the thread ends; Offer refuses from then on because failed_ is set.
        if (failed_) return;
    }
}
