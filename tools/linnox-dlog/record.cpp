// Live recording: the link's Dlog messages go to a recorder on the offline
// port 0 through a function of the tool's own, which counts them and checks
// that the log file grows by each of them.
#include "record.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frame_line.h"
#include "line_writer.h"
#include "linnox.h"
#include "log_files.h"
#include "ports/port_diagnosis.h"

namespace {

constexpr std::uint8_t kOfflinePort = 0;
constexpr std::uint32_t kLinkBaud = 115200;
constexpr int kOutputGraceMs = 2000;  // for the output to take the last lines

std::atomic<bool> gStop{false};

void OnSignal(int)
{
    gStop = true;
}

struct Session {
    std::unique_ptr<LineWriter> writer;   // null: record only
    std::unique_ptr<LogFileCheck> files;  // null: no files
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> bytes{0};
    std::mutex errorLock;
    std::string error;  // guarded by errorLock; the first recording failure
};
Session *gSession = nullptr;

void OnFrame(int, int tag, std::uint8_t *message)
{
    ++gSession->frames;
    if (gSession->writer && IsWanted(message[0])) gSession->writer->Offer(FrameLine(tag, message));
}

// The link's Dlog callback, on its dispatch thread.
void OnInput(std::uint8_t, std::uint16_t length, std::uint8_t *data)
{
    Session &s = *gSession;
    s.bytes += length;
    const std::time_t before = std::time(nullptr);
    Dlog_InputData(kOfflinePort, length, data);
    if (!s.files) return;
    std::string error;
    if (!s.files->AfterInput(length, before, std::time(nullptr), error)) {
        std::lock_guard lock(s.errorLock);
        if (s.error.empty()) s.error = error;
        gStop = true;
    }
}

// Linnox's own reason for the last failure on port, e.g.
// "Dlog log file: /var/log/lbt/dlog-0612: Permission denied".
std::string Reason(std::uint8_t port)
{
    Linnox_Failure why{};
    Linnox_GetLastFailure(port, &why);
    return why.text;
}

// The errno Linnox kept for the last failure on port, 0 when none.
int FailureCode(std::uint8_t port)
{
    Linnox_Failure why{};
    return Linnox_GetLastFailure(port, &why) == 1 ? why.code : 0;
}

std::uint32_t DlogOverflows(std::uint8_t port)
{
    Dpl_Stats stats{};
    return Dpl_GetStats(port, &stats) == 1 ? stats.dlogOverflows : 0;
}

// Waits for the time given with -s (none: until a signal). A time too far
// ahead for the clock means no limit.
void WaitForTheEnd(std::int64_t stopAfter)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start);
    const bool limited = stopAfter >= 0 && stopAfter < room.count();
    const Clock::time_point end = limited ? start + std::chrono::seconds(stopAfter) : start;
    while (!gStop && (!limited || Clock::now() < end)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int Fail(const std::string &message)
{
    std::fprintf(stderr, "linnox-dlog: %s\n", message.c_str());
    return kExitFailed;
}

int Record(const DlogToolOptions &options)
{
    const auto port = static_cast<std::uint8_t>(options.port);
    std::string error;
    if (!options.pattern.empty() && !LogFileCheck::CheckPattern(options.pattern, error)) {
        return Fail(error);
    }
    Session session;
    gSession = &session;
    if (!options.recordOnly) session.writer = std::make_unique<LineWriter>();

    const std::time_t before = std::time(nullptr);
    const char *pattern = options.pattern.empty() ? nullptr : options.pattern.c_str();
    if (Dlog_Open(kOfflinePort, pattern, options.period) == 0 ||
        Dlog_RegisterCallback(kOfflinePort, OnFrame) == 0) {
        // Linnox's reason for a FIFO in a log file's place is the errno of
        // its opening ("No such device or address"); the tool names it.
        if (pattern != nullptr) {
            LogFileCheck check(options.pattern, options.period);
            if (!check.Opened(before, std::time(nullptr), error) &&
                check.NotRegularInPlace(before)) {
                return Fail(error);
            }
        }
        return Fail("cannot start the recorder: " + Reason(kOfflinePort));
    }
    if (pattern != nullptr) {
        session.files = std::make_unique<LogFileCheck>(options.pattern, options.period);
        if (!session.files->Opened(before, std::time(nullptr), error)) {
            Dlog_Close(kOfflinePort);
            return Fail(error);
        }
    }
    const bool linkWasOpen = Dpl_IsOpen(port) == 1;
    if (!linkWasOpen && Dpl_Open(port, kLinkBaud) == 0) {
        const std::string why = linnox::ports::DescribeFailedOpen(port, FailureCode(port));
        Dlog_Close(kOfflinePort);
        return Fail("cannot open the DPL link of port " + std::to_string(options.port) + ": " +
                    why);
    }
    const std::uint32_t overflowsBefore = DlogOverflows(port);
    if (Dpl_DlogRegisterCallback(port, OnInput) == 0 || Dpl_DlogSetAckResponse(port, 1) == 0) {
        if (!linkWasOpen) Dpl_Close(port);
        Dlog_Close(kOfflinePort);
        return Fail("the Dlog channel of port " + std::to_string(options.port) +
                    " is taken by someone else");
    }
    if (options.notifyZsu && Dlog_NotifyZsu(port) == 0) {
        std::fprintf(stderr, "linnox-dlog: the device did not acknowledge the Zsu notification\n");
    }
    // A closed terminal or a dropped SSH session (SIGHUP) stops it as Ctrl-C
    // does: with the recording closed and the summary line printed.
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) std::signal(stop, OnSignal);
    WaitForTheEnd(options.stopAfter);

    Dpl_DlogSetAckResponse(port, 0);
    Dpl_DlogRegisterCallback(port, nullptr);  // waits for nothing: input runs to its end below
    const std::uint32_t dropped = DlogOverflows(port) - overflowsBefore;
    if (!linkWasOpen) Dpl_Close(port);  // waits for the dispatch thread
    Dlog_Close(kOfflinePort);

    int status = kExitOk;
    {
        std::lock_guard lock(session.errorLock);
        if (!session.error.empty()) status = Fail(session.error);
    }
    if (dropped != 0) status = kExitFailed;
    bool outputStuck = false;
    std::uint64_t notPrinted = 0;
    if (session.writer) {
        outputStuck = !session.writer->Finish(kOutputGraceMs);
        notPrinted = session.writer->Skipped();
        if (session.writer->Error() != 0) {
            status = Fail(std::string("cannot write the output: ") +
                          std::strerror(session.writer->Error()));
        } else if (notPrinted != 0 && status == kExitOk) {
            status = kExitNotPrinted;
        }
    }
    std::string summary = std::to_string(session.frames.load()) + " frames in " +
                          std::to_string(session.bytes.load()) + " bytes received";
    if (session.files) {
        summary +=
            ", " + std::to_string(session.files->BytesWritten()) + " bytes written to log files";
    }
    summary += ", " + std::to_string(notPrinted) + " lines not printed, " +
               std::to_string(dropped) + " Dlog messages dropped by the link";
    std::fprintf(stderr, "linnox-dlog: %s\n", summary.c_str());
    std::fflush(stderr);
    // A writer still blocked on output nobody reads cannot be joined.
    if (outputStuck) std::_Exit(status);
    gSession = nullptr;
    return status;
}
