#pragma once

#include "options.h"

// Records the debug log of options.port until the time is up or a signal
// arrives; prints the frames unless told not to. Returns the exit status.
int Record(const DlogToolOptions &options);

// Reads a recorded log file and prints its frames. Returns the exit status.
int ReadRecorded(const std::string &path);

// Exit statuses of linnox-dlog.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // nothing or not all was recorded or read
inline constexpr int kExitNotPrinted = 2;  // all recorded, but lines were skipped

// "linnox-dlog: message" on standard error; returns kExitFailed.
int Fail(const std::string &message);
