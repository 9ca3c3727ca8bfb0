#pragma once

// The upgrade engine: the connection check that reaches and identifies the
// LBT's flash programmer, and the programming run that writes the firmware
// image into its flash one step at a time. Plain functions over one static
// engine state, all called from one thread (the program's engine worker)
// except those marked "any thread". Every event is reported as a
// printf-style line through the log sink; texts carry their own "\r\n", and
// a text without one is continued by the next.

#include <cstdint>
#include <string>

#include "upg_result.h"

struct LbtHwEntry;
struct LbtVersionLocations;
struct FirmwareImage;

// One flash sector of the device.
struct SectorEntry {
    std::uint32_t address;  // flash address of the sector's first byte
    std::uint32_t size;     // bytes
    int used;               // 1 when the image being programmed has bytes in it
};

// Img_CopyRange over the sector's address and size: the image's bytes that
// lie in the sector, at their offsets in buffer. 0 without a sector or a
// well-formed image.
int Upg_CopySector(const FirmwareImage *image, const SectorEntry *sector, std::uint8_t *buffer);

inline constexpr std::uint32_t kUpgMaxSectors = 32768;
inline constexpr std::uint32_t kUpgSectorBufferSize = 262144;  // largest sector a run handles
inline constexpr std::uint32_t kUpgMaxCheckBaud = 115200;      // first PING never faster
inline constexpr std::uint32_t kUpgProgramReadTimeoutMs = 2000;

// Baud rates tried for the AT command interface, in order.
inline constexpr std::uint32_t kUpgAtBaudRates[] = {19200, 115200, 38400, 9600,
                                                    4800,  2400,   1200,  600};

// Steps of a programming run (the state Upg_Step performs next).
enum UpgRunState : int {
    kUpgStateNone = 0,
    kUpgStateStart = 1,
    kUpgStateEraseInfoBlock = 2,
    kUpgStateNextSector = 3,
    kUpgStateSendSector = 4,
    kUpgStateWriteSector = 5,
    kUpgStateSendInfoBlock = 6,
    kUpgStateWriteInfoBlock = 7,
    kUpgStateBoot = 8,
};

// The phase of the check under way (UpgCheckPhase::None when none runs), with the
// baud rate it is at in *baud (may be null). Any thread.
UpgCheckPhase Upg_CheckPhase(std::uint32_t *baud);

// Receives every log line: a printf format and its values.
using UpgLogSink = void (*)(const char *format, ...);

// The one engine state, all zero (and empty) at load; a null log sink
// discards every line.
struct UpgEngineState {
    // Connection check.
    int useDpl;
    const LbtHwEntry *hwEntry;  // null while a check runs / after a failed one
    const LbtVersionLocations *versionLocations;
    std::uint16_t hardwareId;  // reported by the last successful check
    // The IMEI the device gave in AT mode during the last check; empty when
    // the check met the device already in its programmer (or got none).
    std::string imei;
    SectorEntry sectors[kUpgMaxSectors];
    std::uint32_t sectorCount;
    UpgLogSink logSink;
    // Why the port could not be opened, when the last check or run start
    // failed on that (found once, when the opening failed); else empty.
    std::string portProblem;

    // Programming run.
    int programming;
    int linkOpen;
    std::uint8_t openPort;
    int state;  // UpgRunState
    const FirmwareImage *image;
    std::uint32_t sectorIndex;
    SectorEntry *currentSector;
    SectorEntry infoBlockSector;
    int infoSectorHasImage;  // the image has bytes in the info block's sector
    std::uint32_t blockIndex;
    std::uint32_t sectorsToProgram;
    std::uint32_t sectorsDone;
    std::uint32_t totalBytes;
    std::uint32_t bytesDone;
    std::uint32_t bytesProgrammed;  // sizes of the sectors whose write was verified
    std::uint64_t sectorStartMs;
    // Why the last run failed, as its log line says (without the stars);
    // empty while it goes, and after a stop or a success.
    std::string runFailure;
    // The sector whose failed write was restarted from its erase: once each.
    const SectorEntry *restartedSector;
    std::uint8_t sectorBuffer[kUpgSectorBufferSize];
};

// Read-only view of the engine state (for the dialog's tests and the engine's own).
const UpgEngineState &Upg_State();

// Reaches the programmer (switching the device from AT mode when needed),
// identifies the hardware and builds the sector list. Opens the port for
// itself and leaves it closed. Result UpgResult::Ok .. UpgResult::NoImei.
UpgResult Upg_CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud);

// Tries the AT baud rates in order; 1 with the first rate at which the
// device answered OK in *baud (may be null), 0 if none did.
int Upg_FindBaudRate(std::uint8_t port, std::uint32_t *baud);

// On an open port: 1 if the device answered OK to "ATV1Q0\r", else 0.
int Upg_ProbeAt(std::uint8_t port);

// Opens the port at baud, asks "AT+CGSN\r" and closes it; 1 when 15
// consecutive digits came back (logged as the IMEI), else 0.
int Upg_ReadImei(std::uint8_t port, std::uint32_t baud);

// Replaces the sector list by the entry's sectors from progLow on.
void Upg_BuildSectorList(const LbtHwEntry &entry);

// A given sink replaces the current one; null is ignored.
void Upg_SetLogSink(UpgLogSink sink);

// Checks the connection again, marks the sectors the image touches and opens
// the link for the run. UpgResult::Ok when the run has started; otherwise a result
// of Upg_CheckConnection, UpgResult::PortOpenFailed when the link cannot be opened,
// UpgResult::NoImage, or UpgResult::HardwareChanged when a check succeeded before and this
// one reports another hardware ID (nothing is erased then).
UpgResult Upg_StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
                               const FirmwareImage *image);

// Performs the next step of the run: 1 after a step that went well (the last
// included), 0 after a failure (the run has been ended) or with no run.
int Upg_Step();

// 0 with no run in progress. With a run: 1, and when position is given,
// *position = bytes sent * 1000 / bytes to send (0 .. 1000).
int Upg_GetProgress(int *position);

// Ends the run: closes the link it holds, clears the programming flag and a
// stop request. Always 1.
int Upg_Stop();

// From any thread, while the engine's thread is in a check or a step: every
// wait ends at once (a read waiting for the device's answer too), and
// nothing more is sent once the exchange under way has ended. A check then
// returns UpgResult::Stopped, a step 0. Holds until Upg_Stop.
void Upg_RequestStop();
