#pragma once

// What automatic mode shows outside "log.txt": while the run goes, one
// progress line on standard error, redrawn in place (only when that is a
// terminal); at the end, one summary line on standard output for the script
// that started the program.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "upgrade_engine.h"
#include "upgrade_result.h"

// "result 0 (Upgrade successful): 294912 of 294912 bytes programmed (100%)
// in 32.0 s, 9216 bytes/s at 115200 baud". Programmed bytes are those of
// sectors whose write the device confirmed, out of the bytes the run had to
// program; the rate is over the whole time, check included.
std::string FormatRunSummary(UpgradeResult result, const std::string &text,
                             std::uint32_t programmed, std::uint32_t total, double seconds,
                             std::uint32_t baud);

// " 42% | sector 3 of 17 | 123456 of 294912 bytes | 0:12 left"; the time
// left follows the rate so far and shows as --:-- before the first byte.
std::string FormatProgressLine(const RunFigures &figures, double elapsedSeconds);

class AutoRunReport {
   public:
    using Clock = std::function<double()>;  // seconds, monotonic

    // progress: draw the progress line on err (err is a terminal).
    AutoRunReport(std::FILE *out, std::FILE *err, bool progress, Clock clock);

    // The upgrade begins: the clock starts.
    void Begin(std::uint32_t baud);
    void Progress(const RunFigures &figures);
    // A line for the operator on standard error (a port problem).
    void Note(const std::string &line);
    // The program is about to end with result; prints the summary line.
    void Finish(UpgradeResult result, const std::string &text, const RunFigures &figures);

   private:
    void EndProgressLine();

    std::FILE *out_;
    std::FILE *err_;
    bool progress_;
    Clock clock_;
    double start_ = 0;
    bool begun_ = false;
    std::uint32_t baud_ = 0;
    std::size_t drawnWidth_ = 0;  // characters of the progress line on screen
};
