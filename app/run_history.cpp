/*
 * Writes each attempt's header, its timestamped engine lines and its result to the history file,
 * one locked append per call. Append rotates the file when the new text would push it past the
 * limit, and makes the private folder and opens the file again when the folder is missing. Any
 * lost write clears writesKept_, which WritesKept reads under the same lock.
 */
#include "run_history.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "own_file.h"
#include "state_folder.h"

std::string HistoryTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, which to_time_t drops: a time 1234 ms past the
    // epoch gives 234.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
    return text;
}

RunHistory::RunHistory(std::filesystem::path folder, std::uintmax_t limitBytes)
    : folder_(std::move(folder)), limitBytes_(limitBytes)
{
}

bool RunHistory::WritesKept() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return writesKept_;
}

void RunHistory::BeginAttempt(const RunHeader &header)
{
    const std::string at = HistoryTimestamp();
    std::string text = "\n=== " + at + " attempt: Dunmere " + header.programVersion + ", image " +
                       header.imageVersion + "\n";
    text += "port " + header.device + ", " + std::to_string(header.baudRate) + " baud, " +
            header.transport + "\n";
    Append(text);
}

void RunHistory::AddLines(std::string_view text)
{
    const std::string at = HistoryTimestamp();
    std::string lines;
    // Each piece up to a newline is one line, and all lines of one call share one timestamp. Empty
    // lines and a lone "\r" left from "\r\n" text are dropped.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty() && line != "\r") {
            lines += at;
            lines += "  ";
            lines += line;
            lines += '\n';
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    if (!lines.empty()) {
        Append(lines);
    }
}

void RunHistory::EndAttempt(std::string_view result)
{
    Append("=== " + HistoryTimestamp() + " result: " + std::string(result) + "\n");
}

void RunHistory::Append(const std::string &text)
{
    // The lock is held across rotation and write, so texts from different threads never interleave
    // or race a rename.
    const std::lock_guard<std::mutex> guard(lock_);
    const std::filesystem::path file = File();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // Only a non-empty file rotates, so a single text larger than the limit still goes into a
    // fresh file. With the 1 MiB limit, a 1000000-byte file and a 100000-byte text, the file
    // becomes history.log.1 first.
    if (!error && size > 0 && size + text.size() > limitBytes_) {
        std::filesystem::path older = file;
        older += ".1";
        std::filesystem::rename(file, older, error);
    }
    auto history = std::make_unique<OwnFile>(file, OwnFile::Mode::Append, true);
    if (history->FolderMissing() && MakePrivateFolder(folder_).empty()) {
        history = std::make_unique<OwnFile>(file, OwnFile::Mode::Append, true);
    }
    if (!history->IsOpen() || !history->Write(text)) {
        writesKept_ = false;
    }
}

RunHistory &TheRunHistory()
{
    static RunHistory history(StateFolder());
    return history;
}
