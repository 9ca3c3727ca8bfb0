#pragma once

// What a recorder's log files need of the platform.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace linnox::dlog {

// Writes the strftime pattern for the UTC time `seconds` (since 1970) into
// out (size bytes), in the C locale whatever the program's locale: false
// when the result is empty or does not fit.
bool FormatUtcName(char *out, std::size_t size, const char *pattern, std::int64_t seconds);

// Opens name for appending: what an earlier recording left in it stays. A
// symbolic link (or other reparse point) is refused, so a planted link cannot
// make the recorder write over another file; so is anything but a regular
// file, opened without waiting, so that a FIFO of that name cannot hold the
// recorder up. Null with errno set when refused.
std::FILE *OpenAppending(const char *name);

}  // namespace linnox::dlog
