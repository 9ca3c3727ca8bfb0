#pragma once

// The engine's thread for the controller's tests: work handed over waits
// until the test lets it run, on the test's own thread, together with its
// answer, so that operator actions can be placed between any two calls.

#include <deque>

#include "engine_worker.h"

struct ManualEngineThread : EngineThread {
    std::deque<EngineWork> queue;

    void Submit(EngineWork work) override { queue.push_back(std::move(work)); }

    // Runs the oldest work and then its answer; false when none waits.
    bool RunOne()
    {
        if (queue.empty()) {
            return false;
        }
        EngineWork work = std::move(queue.front());
        queue.pop_front();
        if (EngineAnswer answer = work()) {
            answer();
        }
        return true;
    }
    // Runs work and answers until nothing waits (bounded); the count run.
    int RunAll(int limit = 1000)
    {
        int done = 0;
        while (done < limit && RunOne()) {
            ++done;
        }
        return done;
    }
};
