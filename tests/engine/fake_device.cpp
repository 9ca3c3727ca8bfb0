/*
 * A scripted LBT device held in one global instance, which the link-time fakes of the Com_, Dpl_,
 * Linnox_ and Prg_ calls read and change. Reset must run before the fakes are used, because most
 * of them dereference the device without a check; Reset also installs the fake clock and the log
 * sink in the engine. Time moves only through FakeSleep and the time each fake charges, so engine
 * waits cost no real time. The port fakes model the AT firmware at one baud rate. Writing
 * "AT**\r\n" and then closing the port moves the device into its programmer, where the Prg_ fakes
 * answer, record commands and keep RAM and flash sectors in the Device.
 */
#include "fake_device.h"

#include <linnox.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "log_capture.h"
#include "prg.h"
#include "upg.h"
#include "upg_internal.h"
#include "upg_wait.h"

namespace fake {
namespace {

// Null until the first Reset; TearDown leaves it in place, so Dev() can still be inspected after
// the engine has stopped.
std::unique_ptr<Device> g_dev;

// The clock starts at the Device's default of 1000 ms.
std::uint64_t FakeNow()
{
    return g_dev->nowMs;
}
// Advances the fake clock by exactly the requested time and traces "sleep(ms)", so tests can check
// how long the engine waits and in what order.
void FakeSleep(std::uint32_t ms)
{
    g_dev->nowMs += ms;
    g_dev->trace.push_back("sleep(" + std::to_string(ms) + ")");
}
// Reset hands this seam to the engine and TearDown removes it.
const UpgWaitSeam kSeam{FakeNow, FakeSleep};

// Each sink call becomes one entry, and Device::Log joins the entries.
void StoreLine(std::string line)
{
    g_dev->log.push_back(std::move(line));
}

// Unpadded lowercase hex for command records: 0x8000 gives "0x8000" and 255 gives "0xff".
std::string Hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// The AT firmware's answer to one command line, at the port's current rate.
void AtCommand(Device &d, const std::string &line)
{
    // While the programmer runs, or when the port was opened at another rate, the device stays
    // silent. For example, a device at 38400 opened at 19200 sees nothing, so reads time out just
    // as they do during a baud search.
    if (d.inProgrammer || d.openBaud != d.cfg.atBaud) return;
    d.rx += line;  // echo
    // Only exact lines match. "AT**\r\n" adds nothing beyond its echo; it only marks a switch that
    // ClosePort completes.
    if (line == "ATV1Q0\r")
        d.rx += d.cfg.atAnswer;
    else if (line == "AT\r")
        d.rx += "\r\nOK\r\n";
    else if (line == "AT+CGSN\r")
        d.rx += d.cfg.imeiAnswer;
    else if (line == "AT**\r\n")
        d.switchPending = true;
}

// Programmer commands get answers only when the open port's kind matches the transport that
// Prg_SetTransport chose: DPL needs Dpl_Open, otherwise Com_Open.
bool ProgrammerReady(const Device &d)
{
    const bool rightPort =
        d.transportDpl ? d.open == Device::Open::Dpl : d.open == Device::Open::Com;
    return d.inProgrammer && rightPort;
}

// Every attempt is traced and counted before any check, so openFailFrom counts failed openings
// too: with openFailFrom 1, the first opening can succeed and every later one fails. Opening also
// fails when the port is missing, already open with either kind, or asked for above maxOpenBaud. A
// success discards any bytes still waiting in rx.
int OpenPort(Device::Open kind, std::uint8_t port, std::uint32_t baud)
{
    Device &d = *g_dev;
    d.trace.push_back(std::string(kind == Device::Open::Dpl ? "Dpl_Open(" : "Com_Open(") +
                      std::to_string(port) + "," + std::to_string(baud) + ")");
    const int n = d.opens++;
    if (!d.cfg.portExists || d.open != Device::Open::None || baud > d.cfg.maxOpenBaud) return 0;
    if (d.cfg.openFailFrom >= 0 && n >= d.cfg.openFailFrom) return 0;
    d.open = kind;
    d.openBaud = baud;
    d.rx.clear();
    return 1;
}

// Closing with the wrong kind, such as Com_Close after Dpl_Open, returns 0 and leaves the port
// open. The pending switch is cleared on every successful close, so a later close without a new
// "AT**" changes nothing.
int ClosePort(Device::Open kind, std::uint8_t port)
{
    Device &d = *g_dev;
    d.trace.push_back(std::string(kind == Device::Open::Dpl ? "Dpl_Close(" : "Com_Close(") +
                      std::to_string(port) + ")");
    if (d.open != kind) return 0;
    d.open = Device::Open::None;
    // The device leaves its firmware once the command line has been taken.
    if (d.switchPending && d.cfg.answersAfterSwitch) d.inProgrammer = true;
    d.switchPending = false;
    return 1;
}

}  // namespace

// Entries are joined in order with no separator added.
std::string Device::Log() const
{
    std::string all;
    for (const auto &l : log) all += l;
    return all;
}

Device &Dev()
{
    return *g_dev;
}

// TearDown runs first so the engine lets go of the previous device before it is replaced. The new
// Device starts at clock 1000 with no port open. Its programmer state comes from
// cfg.programmerRunning.
void Reset(const DeviceConfig &cfg)
{
    TearDown();
    g_dev = std::make_unique<Device>();
    g_dev->cfg = cfg;
    g_dev->inProgrammer = cfg.programmerRunning;
    Upg_SetWaitSeam(&kSeam);
    Upg_SetLogSink(&logcapture::Sink<&StoreLine>);
    // A new device: no check of an earlier test's device counts for it.
    Upg_MutableState().hwEntry = nullptr;
}

// The engine is stopped only once a device exists. The wait seam is removed in either case, and
// the device stays for inspection.
void TearDown()
{
    if (g_dev) Upg_Stop();
    Upg_SetWaitSeam(nullptr);
}

}  // namespace fake

using fake::Device;
using fake::g_dev;

// ---------------------------------------------------------------- serial

// The reason Linnox keeps for a failed opening: a port that does not exist.
extern "C" int Linnox_GetLastFailure(uint8_t, Linnox_Failure *failure)
{
    // A null pointer returns 0; otherwise the struct is zeroed and 1 is returned. ENOENT and its
    // text are reported only when the configured port does not exist and an opening was attempted.
    // Other opening failures, such as a rate that is too high or a port already open, report code
    // 0.
    if (failure == nullptr) return 0;
    *failure = Linnox_Failure{};
    if (g_dev && !g_dev->cfg.portExists && g_dev->opens > 0) {
        failure->code = ENOENT;
        std::snprintf(failure->text, sizeof failure->text, "Com_Open: no such device");
    }
    return 1;
}

// The Com and Dpl open and close fakes differ only in the port kind they record.
extern "C" int Com_Open(uint8_t port, uint32_t baud)
{
    return fake::OpenPort(Device::Open::Com, port, baud);
}
extern "C" int Com_Close(uint8_t port)
{
    return fake::ClosePort(Device::Open::Com, port);
}
extern "C" int Dpl_Open(uint8_t port, uint32_t baud)
{
    return fake::OpenPort(Device::Open::Dpl, port, baud);
}
extern "C" int Dpl_Close(uint8_t port)
{
    return fake::ClosePort(Device::Open::Dpl, port);
}

// A write is traced even with no port open, and then returns 0. A write on a DPL-opened port sets
// atWrittenOnDpl and still reaches the AT model, which answers only at the matching rate.
extern "C" int Com_Write(uint8_t, uint16_t length, const uint8_t *data)
{
    Device &d = *g_dev;
    const std::string line(reinterpret_cast<const char *>(data), length);
    d.trace.push_back("write(" + line + ")");
    if (d.open == Device::Open::None) return 0;
    if (d.open == Device::Open::Dpl) d.atWrittenOnDpl = true;
    fake::AtCommand(d, line);
    return 1;
}

// Reads are all or nothing: exactly `length` bytes from rx, or none. A short rx costs 600 ms of
// fake time and returns 0, while a success costs 1 ms. With chatter set and the AT firmware open
// at its rate, rx is padded by `length` bytes, so such a read always succeeds and the noise never
// ends.
extern "C" int Com_Read(uint8_t, uint16_t length, uint8_t *buffer)
{
    Device &d = *g_dev;
    if (d.open == Device::Open::None) return 0;
    const bool chatting = d.cfg.chatter != 0 && !d.inProgrammer && d.openBaud == d.cfg.atBaud;
    if (chatting && d.rx.size() < length) d.rx.append(length, d.cfg.chatter);
    if (d.rx.size() < length) {
        d.nowMs += 600;  // the read time-out runs out
        return 0;
    }
    std::copy_n(d.rx.begin(), length, buffer);
    d.rx.erase(0, length);
    d.nowMs += 1;
    return 1;
}

// Always succeeds and is traced, even with no port open.
extern "C" int Com_PurgeRead(uint8_t)
{
    g_dev->trace.push_back("purge");
    g_dev->rx.clear();
    return 1;
}
// Only traced, and it returns 0 with no port open; the value does not affect reads, whose time-out
// cost is fixed at 600 ms.
extern "C" int Com_SetReadTimeout(uint8_t, uint32_t timeout)
{
    g_dev->trace.push_back("timeout(" + std::to_string(timeout) + ")");
    return g_dev->open != Device::Open::None;
}
extern "C" int Com_SetDtr(uint8_t, int on)
{
    g_dev->trace.push_back(on ? "dtr(1)" : "dtr(0)");
    return g_dev->open != Device::Open::None;
}

// ------------------------------------------------------------ programmer

void Prg_SetPort(std::uint8_t port)
{
    g_dev->trace.push_back("Prg_SetPort(" + std::to_string(port) + ")");
}

// Goes through the Com fake, so it appears in the trace as "timeout(n)"; the fake ignores the port
// number.
int Prg_SetReadTimeout(std::uint32_t timeoutMs)
{
    return Com_SetReadTimeout(1, timeoutMs);
}

// The scripted device answers at once: no wait to end.
void Prg_SetStopQuery(int (*)()) {}

// Only decides which open kind ProgrammerReady accepts.
int Prg_SetTransport(int useDpl)
{
    g_dev->transportDpl = useDpl;
    g_dev->trace.push_back("Prg_SetTransport(" + std::to_string(useDpl) + ")");
    return 1;
}

// The trace entry carries the current open rate, for example "PING@115200". A ping the device
// cannot answer costs 1200 ms of fake time.
int Prg_Ping()
{
    Device &d = *g_dev;
    d.trace.push_back("PING@" + std::to_string(d.openBaud));
    if (!fake::ProgrammerReady(d)) {
        d.nowMs += 1200;
        return 0;
    }
    return 1;
}

// The first GETID answers hardwareId, and later ones take laterHardwareIds in turn with the last
// one repeating. With {4100, 4200}, the calls answer 4000, 4100, 4200, 4200. A failed call returns
// before the counter moves and leaves *id untouched.
int Prg_GetId(std::uint16_t *id)
{
    Device &d = *g_dev;
    d.trace.push_back("GETID");
    if (!fake::ProgrammerReady(d) || d.cfg.getIdFails) return 0;
    const auto &later = d.cfg.laterHardwareIds;
    const int n = d.getIds++;
    std::uint16_t answer = d.cfg.hardwareId;
    if (n > 0 && !later.empty()) answer = later[std::min<std::size_t>(n - 1, later.size() - 1)];
    if (id) *id = answer;
    return 1;
}

// Every erase is recorded and counted, even a failing one, so eraseFailAt indexes all attempts. A
// failure echoes cfg.eraseEcho. A success echoes 0x8C, notes the address and drops any data
// written at that sector address.
int Prg_EraseSect(std::uint32_t flashAddr, int *echo)
{
    Device &d = *g_dev;
    d.commands.push_back("ERASE " + fake::Hex(flashAddr));
    const int n = d.erases++;
    if (!fake::ProgrammerReady(d) || n == d.cfg.eraseFailAt) {
        if (echo) *echo = d.cfg.eraseEcho;
        return 0;
    }
    if (echo) *echo = 0x8C;
    d.erased.push_back(flashAddr);
    d.written.erase(flashAddr);
    return 1;
}

// writeBuffMs is charged before any check, so failing writes take time too. The range check uses
// 64 bits so that buffAddr + size cannot wrap: with 65536 bytes of RAM, 8192 bytes at 0xE000 fit,
// but at 0xF000 they fail without setting lastFailure. A success does not clear lastFailure.
int Prg_WriteBuff(std::uint32_t size, std::uint32_t buffAddr, const std::uint8_t *data)
{
    Device &d = *g_dev;
    d.commands.push_back("WRITEBUFF " + std::to_string(size) + " " + fake::Hex(buffAddr));
    d.nowMs += d.cfg.writeBuffMs;
    const int n = d.writeBuffs++;
    if (!fake::ProgrammerReady(d) || n == d.cfg.writeBuffFailAt) {
        d.lastFailure = d.cfg.writeBuffFailure;
        return 0;
    }
    if (std::uint64_t{buffAddr} + size > d.ram.size()) return 0;
    std::copy_n(data, size, d.ram.begin() + buffAddr);
    return 1;
}

// struck covers writeSectFailures calls in a row starting at `at`: with at 2 and 3 failures, calls
// 2, 3 and 4 are struck. writeSectFailAt makes those calls fail. badChecksumAt stores the data but
// flips the low bit of the reported sum. Sector data is copied from RAM and replaces any earlier
// write at flashAddr.
int Prg_WriteSect(std::uint32_t size, std::uint32_t buffAddr, std::uint32_t flashAddr,
                  std::uint32_t *checksum)
{
    Device &d = *g_dev;
    d.commands.push_back("WRITESECT " + std::to_string(size) + " " + fake::Hex(buffAddr) + " " +
                         fake::Hex(flashAddr));
    const int n = d.writeSects++;
    const auto struck = [&](int at) {
        return at >= 0 && n >= at && n < at + d.cfg.writeSectFailures;
    };
    if (!fake::ProgrammerReady(d) || struck(d.cfg.writeSectFailAt)) return 0;
    if (std::uint64_t{buffAddr} + size > d.ram.size()) return 0;
    std::vector<std::uint8_t> data(d.ram.begin() + buffAddr, d.ram.begin() + buffAddr + size);
    std::uint32_t sum = Prg_Checksum(data.data(), size);
    if (struck(d.cfg.badChecksumAt)) sum ^= 1;
    d.written[flashAddr] = std::move(data);
    if (checksum) *checksum = sum;
    return 1;
}

// Does not check ProgrammerReady; only bootFails decides the result.
int Prg_Boot()
{
    Device &d = *g_dev;
    d.commands.push_back("BOOT");
    if (d.cfg.bootFails) return 0;
    d.booted = true;
    return 1;
}

// The programmer's repeats are its own business (tested with it); this
// device answers each command once, as configured.
void Prg_GetCounters(PrgCounters *counters)
{
    if (counters) *counters = PrgCounters{};
}

void Prg_ResetCounters() {}

void Prg_SetRepeatSink(PrgRepeatSink) {}

void Prg_GetLastFailure(PrgFailure *failure)
{
    if (failure) *failure = g_dev->lastFailure;
}

int Prg_HeardProgrammer()
{
    return 0;
}

// One more ping, so on a device that never answers it also costs 1200 ms.
int Prg_Resync()
{
    return Prg_Ping();
}

// Byte sum modulo 2^32, XORed with 0xAAAAAAAA. Bytes {1, 2} give 3 ^ 0xAAAAAAAA = 0xAAAAAAA9, and
// no bytes give 0xAAAAAAAA.
std::uint32_t Prg_Checksum(const std::uint8_t *data, std::uint32_t n)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += data[i];
    return sum ^ 0xAAAAAAAAu;
}
