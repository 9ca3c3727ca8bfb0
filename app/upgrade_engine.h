#pragma once

// The engine calls the main dialog makes, behind an interface so that the
// dialog's decisions can be exercised with a fake engine. The real binding
// (engine_binding.cpp) forwards to the Upg_ and Img_ functions.

#include <cstdint>
#include <string>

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

// What a connection check is doing (the engine's own numbering).
enum class CheckPhase : int {
    None = 0,
    Opening = 1,
    Pinging = 2,  // asking for the flash programmer
    TryingBaud = 3,
    ReadingImei = 4,
    Switching = 5,  // switching the device to its programmer
    Identifying = 6,
};

class UpgradeEngine {
   public:
    virtual ~UpgradeEngine() = default;

    // Result 0 when the device was identified, else 1 to 7.
    virtual int CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud) = 0;
    // 0 when the run has started, else a CheckConnection result or 8.
    virtual int StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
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
    virtual CheckPhase Phase(std::uint32_t *baud)
    {
        *baud = 0;
        return CheckPhase::None;
    }
    // For automatic mode's progress line and summary.
    virtual RunFigures Figures() { return {}; }
    // One line saying why the last check or run start could not open its
    // port, found when the opening failed; empty when unknown.
    virtual std::string LastPortProblem() { return {}; }
};
