#pragma once

// "log.txt" in the current directory: emptied once per start, then appended
// one engine log line at a time. The file is opened and closed for every
// line, so it is complete at any moment even if the program stops.
//
// A symbolic link named log.txt is never followed (a planted link would make
// the program overwrite the file it points to); the log is then not written.

#include <string>

// Creates the file anew, empty. A log.txt that cannot be emptied (read-only)
// is replaced by a new file when the folder allows it. Returns one line for
// the operator when this run's log cannot be written, saying where and
// whether a log.txt of an earlier run is left there; empty when all is well.
std::string ResetLogFile();

// The engine's log sink: formats like printf (at most 1999 characters) and
// appends the text. A file that cannot be opened or written (a full disk, a
// file size limit) loses the line; the first such loss is kept for
// TakeLogWriteProblem.
void LogToFile(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Where log.txt is: its full path in the current folder.
std::string LogFilePath();

class RunHistory;
// Also hands every line LogToFile receives to history (null: to none), so
// the run history keeps what log.txt shows.
void FeedLogLinesTo(RunHistory *history);

// One line for the operator when a line of this run could not be written to
// the log (after a good start); empty otherwise, and after it was taken once.
std::string TakeLogWriteProblem();
