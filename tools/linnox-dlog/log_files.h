#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

// Checks that the recorder's log files are really written. Linnox reports
// nothing about its files, so the tool names them itself (the same pattern,
// UTC, periods from the opening time) and watches each grow by every input.
class LogFileCheck {
   public:
    // The reason given for a FIFO, folder or device in a log file's place.
    static constexpr const char *kNotRegular = "it is not a regular file";

    // Refuses a pattern the recorder would cut or could not expand; error
    // set to the reason.
    static bool CheckPattern(const std::string &pattern, std::string &error);

    LogFileCheck(std::string pattern, std::uint32_t period);

    // After Dlog_Open: opened is the time just before it, now the time after.
    // False with error set when no log file exists for either.
    bool Opened(std::time_t before, std::time_t after, std::string &error);

    // After Opened failed: true when a FIFO, folder or device stands in the
    // place of the log file (for which Linnox's reason is only the errno of
    // its opening, "No such device or address").
    bool NotRegularInPlace(std::time_t before) const;

    // After an input of length bytes was given to the recorder between the
    // times before and after: false with error set when no log file grew by it.
    bool AfterInput(std::size_t length, std::time_t before, std::time_t after, std::string &error);

    std::uint64_t BytesWritten() const { return written_; }

   private:
    std::string NameAt(std::time_t t) const;
    std::string Diagnose(const std::string &name, bool creating) const;

    const std::string pattern_;
    const std::int64_t period_;
    std::time_t start_ = 0;
    std::map<std::string, std::uint64_t> sizes_;  // last size seen per file name
    std::string current_;                         // the file that grew last
    std::uint64_t written_ = 0;
};
