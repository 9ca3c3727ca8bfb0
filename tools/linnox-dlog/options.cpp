/*
 * Turns linnox-dlog's command line into DlogToolOptions and holds the usage text printed for -h.
 * Arguments are read left to right, and each value flag takes the next argument. Numbers are
 * checked against a range, and a repeated flag keeps its last value, except -i, whose values
 * accumulate. After the loop the one cross-check is that exactly one of -p and -r was given.
 */
#include "options.h"

#include <charconv>
#include <cstring>

const char *const kDlogToolUsage =
    "usage: linnox-dlog -p PORT [-f PATTERN] [-t SECONDS] [-s SECONDS] [-z] [-n]\n"
    "                   [-i INTERFACE]...\n"
    "       linnox-dlog -r FILE [-i INTERFACE]...\n"
    "  -p PORT       record the debug log of serial port PORT (1 to 32)\n"
    "  -f PATTERN    strftime pattern of the log file names, in UTC (none: no files)\n"
    "  -t SECONDS    start a new log file every SECONDS (0: one file)\n"
    "  -s SECONDS    stop recording after SECONDS (default: at Ctrl-C)\n"
    "  -z            send the Zsu notification to the device after opening\n"
    "  -n            record only, print no lines\n"
    "  -r FILE       read a recorded log file\n"
    "  -i INTERFACE  print only messages of this interface (may be repeated)\n"
    "Prints one line per log message: tag, interface, primitive, payload length.\n"
    "At the end a summary goes to standard error. Exit status: 0 all recorded and\n"
    "printed, 2 all recorded but lines not printed, 1 anything else.\n";

namespace {

// Accepts only a whole decimal integer within [low, high]. from_chars stops at the first character
// that is not a digit, so "12x" leaves ptr short of end and is refused. An empty string (ptr ==
// text) and a value too large for T (ec set) are refused too. out is left untouched on failure.
template <typename T>
bool ParseNumber(const char *text, T low, T high, T &out)
{
    const char *end = text + std::strlen(text);
    T value{};
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc{} || ptr != end || ptr == text || value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseDlogToolOptions(int argc, char **argv, DlogToolOptions &options, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool takesValue = flag == "-p" || flag == "-r" || flag == "-f" || flag == "-t" ||
                                flag == "-s" || flag == "-i";
        if (flag == "-z" || flag == "-n") {
            (flag == "-z" ? options.notifyZsu : options.recordOnly) = true;
            continue;
        }
        if (!takesValue) {
            error = "unknown option " + flag;
            return false;
        }
        // A value flag in last place has nothing to take.
        if (i + 1 >= argc) {
            error = "option " + flag + " needs a value";
            return false;
        }
        const char *value = argv[++i];
        bool ok = true;
        if (flag == "-p") {
            // T is deduced as int from the literals, matching options.port; 0 or 33 is refused.
            ok = ParseNumber(value, 1, 32, options.port);
        } else if (flag == "-t") {
            ok = ParseNumber<std::uint32_t>(value, 0, UINT32_MAX, options.period);
        } else if (flag == "-s") {
            ok = ParseNumber<std::int64_t>(value, 0, INT64_MAX, options.stopAfter);
        } else if (flag == "-r") {
            options.readFile = value;
        } else if (flag == "-f") {
            options.pattern = value;
        } else {
            options.interfaces.emplace_back(value);
        }
        if (!ok) {
            error = "bad value for " + flag + ": " + value;
            return false;
        }
    }
    // port stays -1 unless -p was parsed, so this holds when both -p and -r were given or when
    // neither was.
    if ((options.port < 0) == options.readFile.empty()) {
        error = "give either -p PORT or -r FILE";
        return false;
    }
    return true;
}
