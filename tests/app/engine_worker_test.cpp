// The dialog's engine thread: work runs one piece at a time, in the order
// handed over, on a thread of its own; answers come back in the same order;
// Finish does what was handed over and drops the answers nobody can take.

#include "engine_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The dialog's side: answers land in a queue that the test thread drains,
// as the dialog's event loop would.
struct AnswerQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<EngineAnswer> answers;

    void Post(EngineAnswer answer)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(std::move(answer));
        }
        arrived.notify_one();
    }
    // Runs answers on this thread until count have run (or a generous time).
    int RunAnswers(int count)
    {
        int run = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run < count) {
            EngineAnswer answer;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!arrived.wait_until(lock, deadline, [this] { return !answers.empty(); })) {
                    break;
                }
                answer = std::move(answers.front());
                answers.pop_front();
            }
            answer();
            ++run;
        }
        return run;
    }
};

TEST(EngineWorker, RunsWorkInOrderOnItsOwnThreadAndAnswersInOrder)
{
    AnswerQueue queue;
    EngineWorker worker([&](EngineAnswer answer) { queue.Post(std::move(answer)); });
    const std::thread::id dialogThread = std::this_thread::get_id();
    std::vector<int> done;           // engine thread only
    std::vector<int> answered;       // dialog thread only
    std::atomic<int> concurrent{0};  // pieces of work running at once
    std::atomic<bool> overlapped{false};
    std::atomic<bool> onDialogThread{false};
    constexpr int kPieces = 50;
    for (int i = 0; i < kPieces; ++i) {
        worker.Submit([&, i]() -> EngineAnswer {
            overlapped = overlapped || ++concurrent > 1;
            onDialogThread = onDialogThread || std::this_thread::get_id() == dialogThread;
            done.push_back(i);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            --concurrent;
            return [&, i] { answered.push_back(i); };
        });
    }
    EXPECT_EQ(queue.RunAnswers(kPieces), kPieces);
    worker.Finish();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onDialogThread);
    ASSERT_EQ(done.size(), static_cast<std::size_t>(kPieces));
    ASSERT_EQ(answered.size(), static_cast<std::size_t>(kPieces));
    for (int i = 0; i < kPieces; ++i) {
        EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(answered[static_cast<std::size_t>(i)], i);
    }
}

TEST(EngineWorker, FinishDoesTheQueuedWorkAndDropsItsAnswers)
{
    AnswerQueue queue;
    std::atomic<int> done{0};
    std::atomic<bool> release{false};
    {
        EngineWorker worker([&](EngineAnswer answer) { queue.Post(std::move(answer)); });
        // The first piece is still running when Finish is called; the
        // second waits behind it, as the stop of an abandoned run does.
        worker.Submit([&]() -> EngineAnswer {
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++done;
            return [] {};
        });
        worker.Submit([&]() -> EngineAnswer {
            ++done;
            return [] {};
        });
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            release = true;
        });
        worker.Finish();
        releaser.join();
        EXPECT_EQ(done, 2);
        worker.Submit([&]() -> EngineAnswer {
            ++done;
            return {};
        });
    }  // the destructor finishes again: nothing left, nothing hangs
    EXPECT_EQ(done, 2);
    const std::lock_guard<std::mutex> lock(queue.mutex);
    EXPECT_TRUE(queue.answers.empty());
}

TEST(EngineWorker, EmptyAnswersAreNotPosted)
{
    AnswerQueue queue;
    EngineWorker worker([&](EngineAnswer answer) { queue.Post(std::move(answer)); });
    bool last = false;
    worker.Submit([]() -> EngineAnswer { return {}; });
    worker.Submit([&]() -> EngineAnswer { return [&] { last = true; }; });
    EXPECT_EQ(queue.RunAnswers(1), 1);
    EXPECT_TRUE(last);
    worker.Finish();
    const std::lock_guard<std::mutex> lock(queue.mutex);
    EXPECT_TRUE(queue.answers.empty());
}

}  // namespace
