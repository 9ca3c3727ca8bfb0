#pragma once

// What happened on the line during a run, for the log: each repeated
// command as it happens, the link's and the programmer's counters at the
// end, and a USB adapter whose latency timer slows every exchange.

#include <cstdint>
#include <string>

// Starts counting for a run on port (the link's counters are kept from
// library load on; the run's share is the difference) and has each repeat
// of a command logged.
void Upg_LineReportBegin(std::uint8_t port);

// The run's figures, in words: empty when nothing was counted and the link
// is direct. manyDamaged is set when the line damaged enough frames that
// a failure is likely its doing.
struct UpgLineFigures {
    std::string text;
    bool manyDamaged = false;
};
UpgLineFigures Upg_LineFigures();

// Logs the run's figures (always on DPL), and after a failed run on a line
// that damaged many frames, what to try.
void Upg_LineReportEnd(bool failed);

// Logs whether the DPL link's receive thread got a real-time class.
void Upg_LogLinkScheduling(std::uint8_t port);

// The warning for a serial device behind a USB adapter whose latency timer
// is above 1 ms (sysRoot: where sysfs is mounted), or empty.
std::string Upg_LatencyTimerNote(const std::string &devicePath, const std::string &sysRoot);
