#include "serial/wire_trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "error_text.h"
#include "serial/wire_trace_sink.h"

namespace linnox::serial {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// "2026-12-16T11:36:01.123456Z port 255 write 65535:" and a dropped-lines
// note fit in this; every byte adds three characters, the line end one.
constexpr std::size_t kHeadRoom = 160;
constexpr std::size_t kLineRoom = kHeadRoom + 3 * 65535 + 1;

// The trace never waits for its reader: the sink is written without
// blocking, and a line that cannot go out whole at once is dropped and
// counted. A line the sink took only in part is finished before any other
// line is written, so that the file holds whole lines only. gTraceLock keeps
// the lines of two threads (a link's receive thread and its sender) apart and
// guards the rest.
std::mutex gTraceLock;
char gLine[kLineRoom];
// A line the sink took in part stays in gLine, from gUnsentAt to
// gUnsentSize, until it has gone out: no other line is built before that.
std::size_t gUnsentSize = 0;
std::size_t gUnsentAt = 0;
unsigned long long gDropped = 0;

// Finishes a line taken in part; true when nothing of it is left.
bool FlushUnsent()
{
    if (gUnsentAt == gUnsentSize) return true;
    gUnsentAt += WriteTraceSome(gLine + gUnsentAt, gUnsentSize - gUnsentAt);
    return gUnsentAt == gUnsentSize;
}

}  // namespace

void ArmWireTrace()
{
    static std::once_flag armed;
    std::call_once(armed, [] {
        const char *path = std::getenv("LINNOX_TRACE");
        if (path == nullptr || *path == '\0') return;
        if (const int code = OpenTraceSink(path); code != 0) {
            // Asked for and not given: the one line Linnox prints about it.
            char text[128];
            std::fprintf(stderr, "linnox: LINNOX_TRACE=%s cannot be opened (%s); no wire trace\n",
                         path, ErrorText(code, text, sizeof text));
            return;
        }
        gTraceOn.store(true, std::memory_order_release);
    });
}

void RecordWireTrace(std::uint8_t port, TraceDirection direction, const std::uint8_t *data,
                     std::size_t count)
{
    if (count > 65535) count = 65535;  // a port's chunk is never longer
    char time[48];
    const int timeSize = FormatTraceTime(time, sizeof time);

    std::lock_guard<std::mutex> lock(gTraceLock);
    if (!FlushUnsent()) {
        ++gDropped;
        return;
    }
    std::size_t used = 0;
    if (gDropped != 0) {
        used += static_cast<std::size_t>(std::snprintf(
            gLine, kHeadRoom / 2, "%.*s trace dropped %llu lines\n", timeSize, time, gDropped));
    }
    used += static_cast<std::size_t>(std::snprintf(
        gLine + used, kHeadRoom - used, "%.*s port %u %s %zu:", timeSize, time,
        static_cast<unsigned>(port), direction == TraceDirection::kRead ? "read" : "write", count));
    for (std::size_t i = 0; i < count; ++i) {
        gLine[used++] = ' ';
        gLine[used++] = kHex[data[i] >> 4];
        gLine[used++] = kHex[data[i] & 15];
    }
    gLine[used++] = '\n';

    const std::size_t sent = WriteTraceSome(gLine, used);
    if (sent == 0) {
        ++gDropped;  // the note, if any, is written with the next line
        return;
    }
    gDropped = 0;
    if (sent < used) {
        gUnsentAt = sent;
        gUnsentSize = used;
    }
}

}  // namespace linnox::serial
