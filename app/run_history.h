#pragma once

// The run history: every attempt of this user's, kept across restarts in
// history.log in Dunmere's own folder (see state_folder.h), unlike log.txt,
// which each start empties. An attempt is a header (date and time, program
// and image version, port and device, baud rate, transport), the
// engine's lines each with a timestamp (among them "Device: IMEI ...,
// hardware ID ..." once the check has found them), and the result. The file is rotated
// by size: history.log goes to history.log.1 (replacing it) before it would
// grow past the limit, so at most two files of about the limit each are kept.
//
// Writing is best effort: a folder or file that cannot be written loses the
// text and never disturbs a run. Every call may come from any thread.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

struct RunHeader {
    std::string programVersion;
    std::string imageVersion;
    std::string device;  // the port and what it leads to, as the port list shows it
    int baudRate = 0;
    std::string transport;  // "AT" or "DPL"
};

class RunHistory {
   public:
    static constexpr std::uintmax_t kDefaultLimitBytes = 1024 * 1024;
    static constexpr const char *kFileName = "history.log";

    explicit RunHistory(std::filesystem::path folder,
                        std::uintmax_t limitBytes = kDefaultLimitBytes);

    void BeginAttempt(const RunHeader &header);
    // One engine log line or more (split at line ends), each timestamped.
    void AddLines(std::string_view text);
    void EndAttempt(std::string_view result);

    std::filesystem::path File() const { return folder_ / kFileName; }
    // False once a write was lost (the folder or file cannot be written).
    bool WritesKept() const;

   private:
    void Append(const std::string &text);

    std::filesystem::path folder_;
    std::uintmax_t limitBytes_;
    mutable std::mutex lock_;
    bool writesKept_ = true;  // guarded by lock_
};

// The process's history, in StateFolder(); the log sink feeds it.
RunHistory &TheRunHistory();

// "2026-12-17 03:41:07.250": local time to the millisecond.
std::string HistoryTimestamp();
