/*
 * Binds the UpgradeEngine interface to the engine's free functions and holds no state of its own,
 * so every reading goes back to the engine's state.
 */
#pragma once

// The real engine behind the dialog: the Upg_ and Img_ functions.

#include "upgrade_engine.h"

class EngineBinding final : public UpgradeEngine {
   public:
    UpgResult CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud) override;
    UpgResult StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
                               const FirmwareImage *image) override;
    // Step and GetProgress pass the engine's int results through untouched; their meaning is the
    // engine's.
    int Step() override;
    int GetProgress(int *position) override;
    void Stop() override;
    void RequestStop() override;
    UpgCheckPhase Phase(std::uint32_t *baud) override;
    void SetLogSink(EngineLogSink sink) override;
    int GetVersion(const FirmwareImage *image, char *text, std::uint32_t capacity) override;
    RunFigures Figures() override;
    std::string LastPortProblem() override;
    std::string RunFailure() override;
    DeviceIdentity Identity() override;
};
