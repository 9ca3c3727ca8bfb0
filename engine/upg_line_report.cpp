/*
 * Snapshots the DPL link counters and resets the programmer's counters when a run begins, then
 * reports what the line did since that point. Upg_LineReportBegin must run first, since every
 * later figure is a difference from the snapshot kept in g_start. Upg_LineFigures builds the
 * figures text, and Upg_LineReportEnd detaches the repeat logger, logs that text and adds a
 * cabling hint after a failed run. The scheduling and latency-timer notes help explain a slow
 * link.
 */
#include "upg_line_report.h"

#include <linnox.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "prg.h"
#include "upg_internal.h"

namespace {

// The port and its DPL counters as they stood at Upg_LineReportBegin.
struct RunStart {
    std::uint8_t port = 0;
    Dpl_Stats link{};
};

RunStart g_start;

// Frames damaged or lost on the way, beyond which a failed run is put down
// to the line.
constexpr std::uint32_t kManyDamagedFrames = 20;

void LogRepeat(const char *command, int repeat, int most, const char *reason)
{
    UPG_LOG("\r\n%s repeated (%d of %d): %s\r\n", command, repeat, most, reason);
}

// Each field is the current counter minus the snapshot, so the figures cover this run only.
Dpl_Stats LinkSinceStart()
{
    Dpl_Stats now{};
    Dpl_GetStats(g_start.port, &now);
    const Dpl_Stats &b = g_start.link;
    return Dpl_Stats{now.dlogOverflows - b.dlogOverflows,
                     now.tpiOverflows - b.tpiOverflows,
                     now.ipOverflows - b.ipOverflows,
                     now.txAcked - b.txAcked,
                     now.txAckTimeouts - b.txAckTimeouts,
                     now.txFailed - b.txFailed,
                     now.rxFrames - b.rxFrames,
                     now.rxErrors - b.rxErrors,
                     now.rxNaks - b.rxNaks};
}

}  // namespace

void Upg_LineReportBegin(std::uint8_t port)
{
    g_start.port = port;
    Dpl_GetStats(port, &g_start.link);
    Prg_ResetCounters();
    Prg_SetRepeatSink(LogRepeat);
}

UpgLineFigures Upg_LineFigures()
{
    PrgCounters prg{};
    Prg_GetCounters(&prg);
    char text[256];
    UpgLineFigures f;
    // Text is kept only when something went wrong; empty text tells Upg_LineReportEnd the run was
    // uneventful.
    bool any = prg.repliesSkipped != 0 || prg.commandsRepeated != 0;
    if (Upg_MutableState().useDpl) {
        const Dpl_Stats l = LinkSinceStart();
        std::snprintf(text, sizeof text,
                      "%u frames sent, %u ACK time-outs, %u damaged frames, %u NAKs, "
                      "%u repeats skipped, %u commands repeated",
                      unsigned(l.txAcked + l.txAckTimeouts), unsigned(l.txAckTimeouts),
                      unsigned(l.rxErrors), unsigned(l.rxNaks), unsigned(prg.repliesSkipped),
                      unsigned(prg.commandsRepeated));
        // For example, 12 damaged frames, 5 NAKs and 3 time-outs add up to 20, which reaches the
        // limit.
        f.manyDamaged = l.rxErrors + l.rxNaks + l.txAckTimeouts >= kManyDamagedFrames;
        any = any || l.txAckTimeouts != 0 || l.rxErrors != 0 || l.rxNaks != 0;
    } else {
        std::snprintf(text, sizeof text, "%u repeats skipped, %u commands repeated",
                      unsigned(prg.repliesSkipped), unsigned(prg.commandsRepeated));
    }
    if (any) f.text = text;
    return f;
}

void Upg_LineReportEnd(bool failed)
{
    // Detached first, so no repeat lines are logged after the closing report.
    Prg_SetRepeatSink(nullptr);
    const UpgLineFigures f = Upg_LineFigures();
    // A DPL run always says what its link did; a direct one only when
    // anything happened.
    if (Upg_MutableState().useDpl) {
        UpgLineFigures all = f;
        // Empty figures on a DPL link mean no errors, so only the frame count is non-zero.
        if (all.text.empty()) {
            const Dpl_Stats l = LinkSinceStart();
            UPG_LOG(
                "DPL link: %u frames sent, 0 ACK time-outs, 0 damaged frames, 0 NAKs, "
                "0 repeats skipped, 0 commands repeated\r\n",
                unsigned(l.txAcked + l.txAckTimeouts));
        } else {
            UPG_LOG("DPL link: %s\r\n", all.text.c_str());
        }
    } else if (!f.text.empty()) {
        UPG_LOG("Line: %s\r\n", f.text.c_str());
    }
    if (failed && f.manyDamaged) {
        UPG_LOG(
            "*** Many frames were damaged on the line: try a shorter cable, or the "
            "direct transport ***\r\n");
    }
}

void Upg_LogLinkScheduling(std::uint8_t port)
{
    if (Dpl_IsRealTime(port)) {
        UPG_LOG("DPL receive thread runs at real-time priority\r\n");
    } else {
        UPG_LOG(
            "DPL receive thread runs at normal priority (real-time needs RLIMIT_RTPRIO or "
            "CAP_SYS_NICE): a busy machine may acknowledge frames late\r\n");
    }
}

// Returns empty when the device path cannot be resolved, the timer file cannot be read, or the
// timer is already 1 ms or less. The path is made canonical so that a symlinked name still yields
// the real tty name under class/tty.
std::string Upg_LatencyTimerNote(const std::string &devicePath, const std::string &sysRoot)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path device = fs::canonical(devicePath, ec);
    if (ec) return {};
    const fs::path timer =
        fs::path(sysRoot) / "class/tty" / device.filename() / "device/latency_timer";
    std::ifstream in(timer);
    int ms = 0;
    // A timer of 16 gives the note; a timer of 1 or 0 gives none.
    if (!(in >> ms) || ms <= 1) return {};
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s is a USB serial adapter with a %d ms latency timer, which slows every "
                  "exchange; set it to 1 ms: echo 1 > %s (as root), or for every FTDI adapter "
                  "the udev rule 99-lbt-low-latency.rules",
                  devicePath.c_str(), ms, timer.string().c_str());
    return text;
}
