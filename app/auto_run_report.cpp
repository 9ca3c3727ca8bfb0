/*
 * Formats and prints automatic mode's reports: FormatProgressLine and FormatRunSummary build the
 * text, and AutoRunReport writes it. Begin records the start time and baud. Progress redraws one
 * line on the error stream after a carriage return. Note and Finish first close that line with a
 * newline, so their output starts on a fresh line. drawnWidth_ is the state these calls share: the
 * width drawn last, or zero when no progress line is open.
 */
#include "auto_run_report.h"

#include <algorithm>

namespace {

std::string Printf(const char *format, auto... values)
{
    char buffer[512];
    // snprintf cuts the output at 511 characters and always writes the terminator, so buffer is a
    // complete string even when the text is cut.
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

}  // namespace

std::string FormatRunSummary(UpgradeResult result, const std::string &text,
                             std::uint32_t programmed, std::uint32_t total, double seconds,
                             std::uint32_t baud)
{
    const double rate = seconds > 0 ? programmed / seconds : 0.0;
    const std::uint32_t shown = std::min(programmed, total);
    const int percent = total == 0 ? 0 : static_cast<int>(100.0 * shown / total);
    return Printf(
        "result %d (%s): %lu of %lu bytes programmed (%d%%) in %.1f s, %.0f bytes/s at %lu baud",
        ExitStatusOf(result), text.c_str(), static_cast<unsigned long>(programmed),
        static_cast<unsigned long>(total), percent, seconds, rate,
        static_cast<unsigned long>(baud));
}

std::string FormatProgressLine(const RunFigures &f, double elapsedSeconds)
{
    const std::uint32_t done = std::min(f.bytesDone, f.bytesTotal);
    const int percent = f.bytesTotal == 0 ? 0 : static_cast<int>(100.0 * done / f.bytesTotal);
    std::string left = "--:--";
    if (done > 0 && elapsedSeconds >= 0) {
        // The time so far is scaled by bytes left over bytes done: 10 s for 100 of 400 bytes gives
        // 30 s, shown as 0:30.
        const double seconds = elapsedSeconds * (f.bytesTotal - done) / done;
        const long whole = static_cast<long>(seconds + 0.5);
        left = Printf("%ld:%02ld", whole / 60, whole % 60);
    }
    return Printf("%3d%% | sector %lu of %lu | %lu of %lu bytes | %s left", percent,
                  static_cast<unsigned long>(f.sectorsDone),
                  static_cast<unsigned long>(f.sectorsTotal), static_cast<unsigned long>(done),
                  static_cast<unsigned long>(f.bytesTotal), left.c_str());
}

AutoRunReport::AutoRunReport(std::FILE *out, std::FILE *err, bool progress, Clock clock)
    : out_(out), err_(err), progress_(progress), clock_(std::move(clock))
{
}

void AutoRunReport::Begin(std::uint32_t baud)
{
    start_ = clock_();
    begun_ = true;
    baud_ = baud;
}

void AutoRunReport::Progress(const RunFigures &figures)
{
    if (!progress_) return;
    const std::string line = FormatProgressLine(figures, clock_() - start_);
    // Pads over a longer line drawn before.
    const std::size_t pad = drawnWidth_ > line.size() ? drawnWidth_ - line.size() : 0;
    std::fprintf(err_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(err_);
    drawnWidth_ = line.size();
}

void AutoRunReport::EndProgressLine()
{
    if (drawnWidth_ == 0) return;
    std::fputc('\n', err_);
    drawnWidth_ = 0;
}

void AutoRunReport::Note(const std::string &line)
{
    EndProgressLine();
    std::fprintf(err_, "dunmere: %s\n", line.c_str());
    std::fflush(err_);
}

void AutoRunReport::Finish(UpgradeResult result, const std::string &text, const RunFigures &figures)
{
    EndProgressLine();
    std::fflush(err_);
    // Without Begin the clock never started, so the time and the rate are reported as zero.
    const double seconds = begun_ ? clock_() - start_ : 0.0;
    std::string summary =
        FormatRunSummary(result, text, figures.bytesProgrammed, figures.bytesTotal, seconds, baud_);
    if (!figures.lineNote.empty()) summary += "; line: " + figures.lineNote;
    std::fprintf(out_, "%s\n", summary.c_str());
    std::fflush(out_);
}
