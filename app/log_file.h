#pragma once

// "log.txt" in the current directory: emptied once per start, then appended
// one engine log line at a time. The file is opened and closed for every
// line, so it is complete at any moment even if the program stops.

// Creates the file anew, empty.
void ResetLogFile();

// The engine's log sink: formats like printf (at most 1999 characters) and
// appends the text. A file that cannot be opened loses the line.
void LogToFile(const char *format, ...) __attribute__((format(printf, 1, 2)));
