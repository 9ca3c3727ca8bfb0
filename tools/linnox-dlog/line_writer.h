#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Prints lines on standard output from a thread of its own, so that output
// nobody reads never holds up the thread that hands the lines in (the link's
// dispatch thread while recording). Lines that find the bounded queue full
// are skipped and counted. Each batch is written as it is taken, so output
// to a pipe appears line by line.
class LineWriter {
   public:
    static constexpr std::size_t kCapacity = 4096;  // lines waiting

    explicit LineWriter(int fd = 1);
    ~LineWriter();  // Finish(), then joins the thread if it came back
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // Never waits: false (and counted as skipped) when the queue is full or
    // printing has stopped after a write error.
    bool Offer(std::string line);

    // Waits up to timeoutMs for the queue to be written out. Returns false
    // when the output still has not taken it; the lines left are counted as
    // skipped and the thread is left to the end of the process.
    bool Finish(int timeoutMs);

    std::uint64_t Skipped() const;
    // The first write error, or 0.
    int Error() const;

   private:
    void Run();

    const int fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;  // guarded by mutex_
    bool writing_ = false;           // guarded by mutex_: a batch is being written
    bool stopping_ = false;          // guarded by mutex_
    bool failed_ = false;            // guarded by mutex_
    int error_ = 0;                  // guarded by mutex_
    std::uint64_t skipped_ = 0;      // guarded by mutex_
    std::thread thread_;
    bool abandoned_ = false;
};
