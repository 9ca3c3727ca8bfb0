#pragma once

// The engine calls the main dialog makes, behind an interface so that the
// dialog's decisions can be exercised with a fake engine. The real binding
// (engine_binding.cpp) forwards to the Upg_ and Img_ functions.

#include <cstdint>
#include <string>

#include "upg_result.h"

struct FirmwareImage;

using EngineLogSink = void (*)(const char *format, ...);

// Where a programming run stands (also after it has ended).
struct RunFigures {
    std::uint32_t bytesDone = 0;  // sent to the device's download buffer
    std::uint32_t bytesTotal = 0;
    std::uint32_t sectorsDone = 0;
    std::uint32_t sectorsTotal = 0;
    std::uint32_t bytesProgrammed = 0;  // in sectors whose write the device confirmed
    // What the line did when anything went amiss (repeats, damaged frames);
    // empty on a clean run.
    std::string lineNote;
};

// What the last check learnt of the device.
struct DeviceIdentity {
    std::string imei;     // empty when the device was met in its programmer
    int hardwareId = -1;  // -1 until a check has identified the device
};

class UpgradeEngine {
   public:
    virtual ~UpgradeEngine() = default;

    // Ok when the device was identified; else why not (a run in progress, the
    // port, no answer, the device's identity, or a stop request).
    virtual UpgResult CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud) = 0;
    // Ok when the run has started; else a CheckConnection result, NoImage,
    // PortOpenFailed for the run's own opening, or HardwareChanged.
    virtual UpgResult StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
                                       const FirmwareImage *image) = 0;
    // 1 after a good step (also the last); 0 after a failure or with no run.
    virtual int Step() = 0;
    // 1 while a run is in progress, with the position 0..1000 when asked.
    virtual int GetProgress(int *position) = 0;
    // Ends a run without sending anything more.
    virtual void Stop() = 0;
    // Called from the dialog's thread while the engine's thread may be in a
    // check or a step: that call ends early (its waits cut short) and sends
    // nothing more once the exchange under way has ended. Stop follows.
    virtual void RequestStop() {}
    virtual void SetLogSink(EngineLogSink sink) = 0;
    // The image's version text, shortened to capacity bytes with its NUL.
    virtual int GetVersion(const FirmwareImage *image, char *text, std::uint32_t capacity) = 0;
    // Any thread: what the check under way does, at which baud rate.
    virtual UpgCheckPhase Phase(std::uint32_t *baud)
    {
        *baud = 0;
        return UpgCheckPhase::None;
    }
    // For automatic mode's progress line and summary.
    virtual RunFigures Figures() { return {}; }
    // One line saying why the last check or run start could not open its
    // port, found when the opening failed; empty when unknown.
    virtual std::string LastPortProblem() { return {}; }
    // Why the last run failed, as the engine logged it; empty when unknown.
    virtual std::string RunFailure() { return {}; }
    // The device found by the last check, a copy.
    virtual DeviceIdentity Identity() { return {}; }
};
