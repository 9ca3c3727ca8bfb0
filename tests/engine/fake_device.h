#pragma once

// A scripted LBT behind link-time fakes of the serial, DPL and programmer
// calls the engine makes, with a fake clock behind the engine's wait seam.
// Every call is recorded in a trace so tests can check what went to the
// device, in which order, and on which kind of open port.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "prg.h"

namespace fake {

struct DeviceConfig {
    bool portExists = true;
    std::uint32_t maxOpenBaud = 921600;   // opening above this rate fails
    bool programmerRunning = true;        // PING answered from the start
    std::uint32_t atBaud = 38400;         // AT firmware answers only at this rate
    std::string atAnswer = "\r\nOK\r\n";  // sent after the echo of "ATV1Q0\r"
    std::string imeiAnswer = "\r\n490154203237518\r\n\r\nOK\r\n";
    char chatter = 0;       // when set, the AT firmware sends this byte without end
    int openFailFrom = -1;  // openings from this one on (counted from 0) fail
    bool answersAfterSwitch = true;
    bool getIdFails = false;
    std::uint16_t hardwareId = 4000;
    // GETID answers after the first one, in turn (the last one repeats);
    // empty: always hardwareId.
    std::vector<std::uint16_t> laterHardwareIds;

    // Programming faults (count from 0 over the whole run; -1: none).
    int eraseFailAt = -1;
    int eraseEcho = 0x15;
    int writeBuffFailAt = -1;
    // What the failed WRITEBUFF leaves for Prg_GetLastFailure.
    PrgFailure writeBuffFailure{"no echo"};
    int writeSectFailAt = -1;
    int badChecksumAt = -1;
    // How many WRITESECTs in a row, from the one above, fail that way.
    int writeSectFailures = 1;
    bool bootFails = false;
    std::uint32_t writeBuffMs = 0;  // fake time one WRITEBUFF takes
};

struct Device {
    DeviceConfig cfg;
    std::vector<std::string> trace;
    std::vector<std::string> log;  // one entry per log sink call
    std::uint64_t nowMs = 1000;

    // Port state.
    enum class Open { None, Com, Dpl } open = Open::None;
    std::uint32_t openBaud = 0;
    int opens = 0;
    bool atWrittenOnDpl = false;
    std::string rx;  // bytes waiting for Com_Read
    int transportDpl = 0;

    // Programmer and flash.
    bool inProgrammer = false;
    bool switchPending = false;
    int getIds = 0;
    int erases = 0, writeBuffs = 0, writeSects = 0;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(65536, 0);
    std::map<std::uint32_t, std::vector<std::uint8_t>> written;  // sector address -> data
    std::vector<std::uint32_t> erased;
    std::vector<std::string> commands;  // programmer commands only
    bool booted = false;
    PrgFailure lastFailure;

    std::string Log() const;
};

// The device the fakes talk to; Reset installs a fresh one and the fake
// clock and log sink in the engine.
Device &Dev();
void Reset(const DeviceConfig &cfg = {});

// Undoes any run or link the engine still holds and removes the clock seam.
void TearDown();

}  // namespace fake
