#include "log_file.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "own_file.h"
#include "run_history.h"

namespace {

constexpr const char *kLogFileName = "log.txt";

// The first write this run lost: reported once, by whoever takes it. A log
// that could not be started at all was reported then, and loses every line.
struct LostLines {
    std::mutex lock;
    bool noted = false;  // guarded by lock
    std::string why;     // guarded by lock; empty once told
};

LostLines &Lost()
{
    static LostLines lost;
    return lost;
}

void NoteLostLine(const std::string &why)
{
    LostLines &lost = Lost();
    const std::lock_guard<std::mutex> guard(lost.lock);
    if (!lost.noted) {
        lost.noted = true;
        lost.why = why;
    }
}

std::string WhereTheLogIs()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(kLogFileName) : (folder / kLogFileName).string();
}

std::atomic<RunHistory *> &History()
{
    static std::atomic<RunHistory *> history{nullptr};
    return history;
}

}  // namespace

std::string LogFilePath()
{
    return WhereTheLogIs();
}

void FeedLogLinesTo(RunHistory *history)
{
    History().store(history);
}

std::string ResetLogFile()
{
    {
        LostLines &lost = Lost();
        const std::lock_guard<std::mutex> guard(lost.lock);
        lost.noted = false;
        lost.why.clear();
    }
    // Emptied only once it is known to be a log of its own (not through a
    // hard link onto another file).
    auto log = std::make_unique<OwnFile>(kLogFileName, OwnFile::Mode::Write, false);
    if (log->Denied() && PlaceAt(kLogFileName) != Place::Link && RemoveOwnFile(kLogFileName)) {
        // a read-only log.txt in a writable folder
        log = std::make_unique<OwnFile>(kLogFileName, OwnFile::Mode::Write, false);
    }
    if (log->IsOpen() && log->Truncate()) {
        return {};
    }
    std::string why = log->Why();
    NoteLostLine({});  // told here, with the reason
    const std::string where = WhereTheLogIs();
    const Place there = PlaceAt(kLogFileName);
    if (there == Place::Link) {
        return "cannot write the log " + where +
               ": it is a symbolic link, which is not followed; this run is not logged";
    }
    if (there == Place::Folder) {
        why = "it is a folder";
    } else if (there == Place::Other) {
        why = "it is not a regular file";
    }
    std::string line = "cannot write the log " + where + ": " + why + "; this run is not logged";
    // A plain file left as it was (no write permission) holds an older log.
    if (there == Place::File && !log->Refused()) {
        line += ", and the log.txt there is from an earlier run";
    }
    return line;
}

void LogToFile(const char *format, ...)
{
    char text[2000];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0) {
        return;
    }
    if (RunHistory *history = History().load(); history != nullptr) {
        history->AddLines(text);
    }
    OwnFile log(kLogFileName, OwnFile::Mode::Append, false);
    if (!log.IsOpen() || !log.Write(text)) {
        NoteLostLine(log.Why());
    }
}

std::string TakeLogWriteProblem()
{
    LostLines &lost = Lost();
    const std::lock_guard<std::mutex> guard(lost.lock);
    if (lost.why.empty()) {
        return {};
    }
    const std::string why = std::move(lost.why);
    lost.why.clear();  // told once; lost.noted stays set
    return "cannot write the log " + WhereTheLogIs() + ": " + why +
           "; lines of this run are missing from it";
}
