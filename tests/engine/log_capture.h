#pragma once

// A log sink for the engine that formats each call and hands the text to a
// test's store: Upg_SetLogSink(&logcapture::Sink<&Store>).

#include <cstdarg>
#include <cstdio>
#include <string>

namespace logcapture {

template <void (*Store)(std::string text)>
void Sink(const char *format, ...)
{
    char text[2000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Store(text);
}

}  // namespace logcapture
