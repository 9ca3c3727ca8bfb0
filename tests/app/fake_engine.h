#pragma once

// A scripted engine for the dialog's tests: fixed results for the check and
// the start, a run of a given number of steps that may fail at one of them,
// and a record of every call.

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "upgrade_engine.h"

struct FakeEngine : UpgradeEngine {
    // Script.
    UpgResult checkResult = UpgResult::Ok;
    UpgResult startResult = UpgResult::Ok;
    int runSteps = 4;      // good steps of a run; the last one ends it
    int failAtStep = -1;   // step (1-based) that fails, -1 for none
    std::string lineNote;  // what the line did, for the summary
    bool versionReadable = true;
    std::string version = "LBT-5.1.7";
    std::function<void()> onCheck;              // called inside CheckConnection
    std::function<void(int step)> onStep;       // called inside Step with its number
    std::uint32_t bytesPerStep = 8192;          // figures of a run: one sector per step
    std::string portProblem;                    // LastPortProblem's line
    DeviceIdentity identity;                    // Identity's answer
    std::string runFailure;                     // RunFailure's line
    UpgCheckPhase phase = UpgCheckPhase::None;  // Phase's answer
    std::uint32_t phaseBaud = 0;

    // Record. The counts RequestStop reads from the dialog's thread while the
    // engine's thread may write them are atomic.
    std::atomic<int> checks{0};
    std::atomic<int> starts{0};
    std::atomic<int> stepCalls{0};
    int stepsDone = 0;
    int stops = 0;
    std::atomic<int> stopRequests{0};
    // Engine calls (checks, starts, steps) made before the first stop request.
    std::atomic<int> callsBeforeStopRequest{-1};
    int lastUseDpl = -1;
    int lastPort = -1;
    std::uint32_t lastBaud = 0;
    std::uint32_t lastVersionCapacity = 0;
    const FirmwareImage *lastImage = nullptr;
    EngineLogSink sink = nullptr;
    bool running = false;

    UpgResult CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud) override
    {
        ++checks;
        lastUseDpl = useDpl;
        lastPort = port;
        lastBaud = baud;
        if (onCheck) {
            onCheck();
        }
        return checkResult;
    }
    UpgResult StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
                               const FirmwareImage *image) override
    {
        ++starts;
        lastUseDpl = useDpl;
        lastPort = port;
        lastBaud = baud;
        lastImage = image;
        if (startResult == UpgResult::Ok) {
            running = true;
            stepsDone = 0;
        }
        return startResult;
    }
    int Step() override
    {
        ++stepCalls;
        if (!running) {
            return 0;
        }
        ++stepsDone;
        if (onStep) {
            onStep(stepsDone);
        }
        if (stepsDone == failAtStep) {
            running = false;
            return 0;
        }
        if (stepsDone >= runSteps) {
            running = false;
        }
        return 1;
    }
    int GetProgress(int *position) override
    {
        if (!running) {
            return 0;
        }
        if (position != nullptr) {
            *position = stepsDone * 1000 / runSteps;
        }
        return 1;
    }
    void Stop() override
    {
        ++stops;
        running = false;
    }
    void RequestStop() override
    {
        if (stopRequests++ == 0) {
            callsBeforeStopRequest = checks + starts + stepCalls;
        }
    }
    void SetLogSink(EngineLogSink logSink) override { sink = logSink; }
    RunFigures Figures() override
    {
        const auto steps = static_cast<std::uint32_t>(stepsDone);
        const auto total = static_cast<std::uint32_t>(runSteps);
        // A failed step's sector was sent but its write not confirmed.
        const std::uint32_t verified = stepsDone == failAtStep ? steps - 1 : steps;
        return {steps * bytesPerStep,
                total * bytesPerStep,
                steps,
                total,
                verified * bytesPerStep,
                lineNote};
    }
    std::string LastPortProblem() override { return portProblem; }
    DeviceIdentity Identity() override { return identity; }
    std::string RunFailure() override { return runFailure; }
    UpgCheckPhase Phase(std::uint32_t *baud) override
    {
        *baud = phaseBaud;
        return phase;
    }
    int GetVersion(const FirmwareImage *, char *text, std::uint32_t capacity) override
    {
        lastVersionCapacity = capacity;
        if (!versionReadable || capacity == 0) {
            return 0;
        }
        std::strncpy(text, version.c_str(), capacity - 1);
        text[capacity - 1] = '\0';
        return 1;
    }
};

// Some image: the controller only passes it on.
inline const FirmwareImage *SomeImage()
{
    static const char marker = 0;
    return reinterpret_cast<const FirmwareImage *>(&marker);
}
