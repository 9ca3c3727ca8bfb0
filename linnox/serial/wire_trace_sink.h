#pragma once

// Where the wire trace goes, one per platform: a file, pipe or terminal
// opened for appending without waiting for a reader, and written without
// ever blocking.

#include <cstddef>

namespace linnox::serial {

// Opens path for the trace: 0, or an errno-like code when it cannot be
// opened (a pipe without a reader included).
int OpenTraceSink(const char *path);

// Writes what the sink takes at once: the count written, 0 when it took
// nothing (full, gone, failing).
std::size_t WriteTraceSome(const char *text, std::size_t size);

// The current UTC time as "2026-12-16T11:36:01.123456Z" into out; its length.
int FormatTraceTime(char *out, std::size_t room);

}  // namespace linnox::serial
