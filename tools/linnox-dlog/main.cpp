// linnox-dlog: records an LBT's debug log through Linnox, or reads a
// recorded log file, and prints one line per log message.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame_line.h"
#include "options.h"
#include "record.h"

int main(int argc, char **argv)
{
    DlogToolOptions options;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kDlogToolUsage, stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    if (!ParseDlogToolOptions(argc, argv, options, error)) {
        return Fail(error + " (linnox-dlog -h for help)");
    }
    if (!SelectInterfaces(options.interfaces, error)) return Fail(error);
    // Write errors are reported as such: a closed pipe or a file size limit
    // must not end the program before it says what it recorded.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return options.readFile.empty() ? Record(options) : ReadRecorded(options.readFile);
}
