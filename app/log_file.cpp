#include "log_file.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr const char *kLogFileName = "log.txt";
}

void ResetLogFile()
{
    if (std::FILE *file = std::fopen(kLogFileName, "wt")) {
        std::fclose(file);
    }
}

void LogToFile(const char *format, ...)
{
    char text[2000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (std::FILE *file = std::fopen(kLogFileName, "a+")) {
        std::fprintf(file, "%s", text);
        std::fclose(file);
    }
}
