#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "serial/wire_trace_sink.h"

namespace linnox::serial {

namespace {

HANDLE gSink = INVALID_HANDLE_VALUE;

int ErrnoOfOpening(DWORD error)
{
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_PIPE_BUSY:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        default:
            return EIO;
    }
}

// LINNOX_TRACE is read as the process's environment gives it, in the ANSI
// code page, as the C runtime's getenv does.
std::wstring Wide(const char *path)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

}  // namespace

int OpenTraceSink(const char *path)
{
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else
    // appends. A named pipe opens only while its server listens: without a
    // reader the opening fails and tracing stays off.
    const HANDLE sink = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (sink == INVALID_HANDLE_VALUE) return ErrnoOfOpening(GetLastError());
    if (GetFileType(sink) == FILE_TYPE_PIPE) {
        // A pipe whose reader lags takes what fits and no more, at once.
        DWORD mode = PIPE_NOWAIT;
        (void)SetNamedPipeHandleState(sink, &mode, nullptr, nullptr);
    }
    gSink = sink;
    return 0;
}

std::size_t WriteTraceSome(const char *text, std::size_t size)
{
    DWORD written = 0;
    if (WriteFile(gSink, text, static_cast<DWORD>(size), &written, nullptr) == 0) return 0;
    return written;
}

int FormatTraceTime(char *out, std::size_t room)
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    SYSTEMTIME utc{};
    FileTimeToSystemTime(&now, &utc);
    ULARGE_INTEGER ticks{};  // 100 ns since 1601
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    const unsigned long micro = static_cast<unsigned long>(ticks.QuadPart / 10 % 1000000);
    return std::snprintf(out, room, "%04u-%02u-%02uT%02u:%02u:%02u.%06luZ", utc.wYear, utc.wMonth,
                         utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, micro);
}

}  // namespace linnox::serial
