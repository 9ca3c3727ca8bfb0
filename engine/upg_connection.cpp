// The connection check: reach the flash programmer (switching the device out
// of its AT command mode when it does not answer PING), identify the
// hardware and build its sector list.

#include <linnox.h>

#include <algorithm>

#include "hw_table.h"
#include "image.h"
#include "port_diagnosis.h"
#include "prg.h"
#include "upg_internal.h"
#include "upg_line_report.h"
#include "upg_link.h"
#include "upg_wait.h"

namespace {

const std::uint8_t kAt[] = {'A', 'T', '\r'};
const std::uint8_t kAtVerbose[] = {'A', 'T', 'V', '1', 'Q', '0', '\r'};
const std::uint8_t kAtImei[] = {'A', 'T', '+', 'C', 'G', 'S', 'N', '\r'};
const std::uint8_t kAtDownload[] = {'A', 'T', '*', '*', '\r', '\n'};

constexpr std::uint32_t kProbeReadTimeoutMs = 300;
constexpr std::size_t kImeiDigits = 15;

// The check's first opening only shows that the port exists and is free, so
// it uses a rate that every port takes.
constexpr std::uint32_t kPortProbeBaud = 9600;

// Device timings. The LBT answers none of the DTR changes; the pauses give it
// time to take each one in before the next byte reaches it.
//
// DTR raised on the freshly opened port, before its input is discarded:
// whatever the change shook loose arrives within this time and is thrown
// away with the rest, so that PING's echo is the first byte read.
constexpr std::uint32_t kDtrRaiseSettleMs = 100;
// DTR low then high before an AT command (the IMEI request, "AT**"): a clear
// edge the device's AT interface has seen before the command arrives.
constexpr std::uint32_t kAtCommandDtrLowMs = 100;
constexpr std::uint32_t kAtCommandDtrHighMs = 100;
// DTR low at each rate of the baud search; the AT probe's own pause follows.
constexpr std::uint32_t kBaudSearchDtrLowMs = 200;
// The AT probe's pauses, before "AT\r" and again before "ATV1Q0\r": each
// command meets an interface that has finished with what came before.
constexpr std::uint32_t kAtProbePauseMs = 200;
// After "AT**": the device leaves its firmware and starts its flash
// programmer, which then answers at the upgrade rate. The port is reopened
// at that rate after the first pause and its input discarded after the
// second; PING goes out about half a second after "AT**".
constexpr std::uint32_t kProgrammerStartMs = 300;
constexpr std::uint32_t kProgrammerReopenSettleMs = 200;

template <std::size_t N>
int WriteText(std::uint8_t port, const std::uint8_t (&text)[N])
{
    return Com_Write(port, static_cast<std::uint16_t>(N), text);
}

// Pulses DTR low then high, the way the device expects before AT commands.
void PulseDtr(std::uint8_t port, std::uint32_t lowMs, std::uint32_t highMs)
{
    Com_SetDtr(port, 0);
    Upg_SleepMs(lowMs);
    Com_SetDtr(port, 1);
    if (highMs != 0) Upg_SleepMs(highMs);
}

// The check itself, once it may run.
UpgResult CheckConnection(UpgEngineState &s, int useDpl, std::uint8_t port, std::uint32_t baud);

// For the programmer's reply waits, which a stop request ends as well.
int StopAsked()
{
    return Upg_StopRequested() ? 1 : 0;
}

// Closes the link after a stop request; the check's result then.
UpgResult CloseStopped(int useDpl, std::uint8_t port)
{
    Upg_LinkClose(useDpl, port);
    return UpgResult::Stopped;
}

// Switches a device in AT mode to its programmer and reopens the link at the
// upgrade rate; UpgResult::Ok when the programmer then answers PING, the link open.
UpgResult SwitchToDownloadMode(int useDpl, std::uint8_t port, std::uint32_t baud)
{
    UPG_LOG("*** Initial ping fails ***\r\n");
    Upg_LinkClose(useDpl, port);

    std::uint32_t atBaud = 0;
    if (!Upg_FindBaudRate(port, &atBaud)) {
        if (Upg_StopRequested()) return UpgResult::Stopped;
        UPG_LOG("*** Couldn't find baud rate ***\r\n");
        return UpgResult::NoAnswer;
    }
    if (Upg_StopRequested()) return UpgResult::Stopped;
    Upg_SetCheckPhase(UpgCheckPhase::ReadingImei, atBaud);
    if (!Upg_ReadImei(port, atBaud)) {
        if (Upg_StopRequested()) return UpgResult::Stopped;
        UPG_LOG("Upgrade not permitted for this LBT type\r\n");
        return UpgResult::NoImei;
    }

    // Once "AT**" has gone out the device runs its programmer: the last
    // point at which a stop leaves it as it was met.
    if (Upg_StopRequested()) return UpgResult::Stopped;
    Upg_SetCheckPhase(UpgCheckPhase::Switching, atBaud);
    Upg_AtPortOpen(port, atBaud);
    PulseDtr(port, kAtCommandDtrLowMs, kAtCommandDtrHighMs);
    if (Upg_StopRequested()) {
        Upg_AtPortClose(port);
        return UpgResult::Stopped;
    }
    WriteText(port, kAtDownload);
    Upg_SleepMs(kProgrammerStartMs);
    Upg_AtPortClose(port);
    if (Upg_StopRequested()) return UpgResult::Stopped;

    // The programmer runs at the upgrade rate itself, not limited here.
    Upg_SetCheckPhase(UpgCheckPhase::Pinging, baud);
    Upg_LinkOpen(useDpl, port, baud);
    Upg_SleepMs(kProgrammerReopenSettleMs);
    Com_PurgeRead(port);
    if (Upg_StopRequested()) return CloseStopped(useDpl, port);
    // A few PINGs: on a noisy line the first may be lost.
    if (!Prg_Resync()) {
        Upg_LinkClose(useDpl, port);
        if (Upg_StopRequested()) return UpgResult::Stopped;
        UPG_LOG("*** No response from device ***\r\n");
        return UpgResult::NoAnswer;
    }
    return UpgResult::Ok;
}

}  // namespace

UpgResult Upg_CheckConnection(int useDpl, std::uint8_t port, std::uint32_t baud)
{
    UpgEngineState &s = Upg_MutableState();
    if (s.programming) {
        UPG_LOG("*** Can't check connection to LBT whilst programming ***\r\n");
        return UpgResult::Busy;
    }
    Upg_NoteActivePort(port);
    if (Upg_StopRequested()) return UpgResult::Stopped;
    const UpgResult r = CheckConnection(s, useDpl, port, baud);
    Upg_SetCheckPhase(UpgCheckPhase::None, 0);
    return r;
}

namespace {

UpgResult CheckConnection(UpgEngineState &s, int useDpl, std::uint8_t port, std::uint32_t baud)
{
    Upg_SetCheckPhase(UpgCheckPhase::Opening, kPortProbeBaud);
    // A link left open by an earlier run is closed with the transport it was
    // opened with, before the new transport is recorded.
    Upg_EndRun();
    useDpl = useDpl ? 1 : 0;
    s.useDpl = useDpl;
    Upg_ClearHardware();
    s.portProblem.clear();
    s.imei.clear();

    if (!Upg_LinkOpen(useDpl, port, kPortProbeBaud)) {
        UPG_LOG("*** Can't open COM port ***\r\n");
        s.portProblem = Upg_DescribePortProblem(port);
        UPG_LOG("%s\r\n", s.portProblem.c_str());
        return UpgResult::PortOpenFailed;
    }
    Upg_LinkClose(useDpl, port);

    const std::uint32_t checkBaud = std::min(baud, kUpgMaxCheckBaud);
    Upg_SetCheckPhase(UpgCheckPhase::Pinging, checkBaud);
    if (!Upg_LinkOpen(useDpl, port, checkBaud)) {
        UPG_LOG("*** Can't open COM port at %d baud rate ***\r\n", static_cast<int>(checkBaud));
        return UpgResult::BaudOpenFailed;
    }
    Prg_SetPort(port);
    Prg_SetTransport(useDpl);
    Upg_LineReportBegin(port);
    Prg_SetStopQuery(&StopAsked);
    Com_SetDtr(port, 1);
    Upg_SleepMs(kDtrRaiseSettleMs);
    Com_PurgeRead(port);

    if (Upg_StopRequested()) return CloseStopped(useDpl, port);
    if (!Prg_Ping()) {
        if (Upg_StopRequested()) return CloseStopped(useDpl, port);
        // Answers of other commands prove that the programmer runs: it is
        // put back in step rather than sought in AT mode.
        if (!Prg_HeardProgrammer()) {
            const UpgResult r = SwitchToDownloadMode(useDpl, port, baud);
            if (r == UpgResult::NoAnswer) {
                // Another program reading the line takes the answers unseen.
                s.portProblem = Upg_DescribePortSharing(port);
                if (!s.portProblem.empty()) UPG_LOG("%s\r\n", s.portProblem.c_str());
            }
            if (r != UpgResult::Ok) return r;
        } else if (!Prg_Resync()) {
            Upg_LinkClose(useDpl, port);
            if (Upg_StopRequested()) return UpgResult::Stopped;
            UPG_LOG(
                "*** The device answers, but its replies are out of step with the "
                "commands ***\r\n");
            return UpgResult::GetIdFailed;
        }
    }

    std::uint16_t id = 0;
    if (Upg_StopRequested()) return CloseStopped(useDpl, port);
    Upg_SetCheckPhase(UpgCheckPhase::Identifying, baud);
    if (!Prg_GetId(&id)) {
        if (Upg_StopRequested()) return CloseStopped(useDpl, port);
        UPG_LOG("*** Failed getting hardware version from LBT ***\r\n");
        Upg_LinkClose(useDpl, port);
        return UpgResult::GetIdFailed;
    }
    if (!Hw_IsSupported(id)) {
        UPG_LOG("*** Programmer does not support device hardware version (ID %d) ***\r\n",
                static_cast<int>(id));
        Upg_LinkClose(useDpl, port);
        return UpgResult::HwNotSupported;
    }

    const LbtHwEntry *entry = Hw_FindEntry(id);
    s.hwEntry = entry;
    s.hardwareId = id;
    s.versionLocations = Hw_FindVersionLocations(id);
    Img_SetVersionSource(s.versionLocations, entry->pointersLittleEndian);
    UPG_LOG("LBT H/W ID = %d:\r\n  - Info block addr = 0x%08lx\r\n", static_cast<int>(id),
            static_cast<unsigned long>(entry->infoBlockAddr));
    Upg_BuildSectorList(*entry);
    UPG_LOG("Connection to LBT is OK\r\n");
    Upg_LinkClose(useDpl, port);
    return UpgResult::Ok;
}

}  // namespace

int Upg_FindBaudRate(std::uint8_t port, std::uint32_t *baud)
{
    for (const std::uint32_t rate : kUpgAtBaudRates) {
        if (Upg_StopRequested()) return 0;
        UPG_LOG("Trying %d baud", static_cast<int>(rate));
        Upg_SetCheckPhase(UpgCheckPhase::TryingBaud, rate);
        if (!Upg_AtPortOpen(port, rate)) {
            UPG_LOG("*** Can't open COM port at %d baud***\r\n", static_cast<int>(rate));
            continue;
        }
        PulseDtr(port, kBaudSearchDtrLowMs, 0);
        if (Upg_ProbeAt(port)) {
            UPG_LOG(" - succeeded\r\n");
            if (baud != nullptr) *baud = rate;
            Upg_AtPortClose(port);
            return 1;
        }
        Upg_AtPortClose(port);
        if (Upg_StopRequested()) {
            UPG_LOG(" - stopped\r\n");
            return 0;
        }
        UPG_LOG(" - failed\r\n");
    }
    return 0;
}

int Upg_ProbeAt(std::uint8_t port)
{
    Upg_SleepMs(kAtProbePauseMs);
    if (Upg_StopRequested()) return 0;
    WriteText(port, kAt);
    Upg_SleepMs(kAtProbePauseMs);
    if (Upg_StopRequested()) return 0;
    Com_SetReadTimeout(port, kProbeReadTimeoutMs);
    Com_PurgeRead(port);  // the answer to "AT\r"
    WriteText(port, kAtVerbose);

    const std::uint64_t start = Upg_NowMs();
    std::uint8_t c = 0;
    while (Upg_NowMs() - start < kUpgAtAnswerLimitMs) {
        if (!Com_Read(port, 1, &c)) return 0;
        if (c != 'O') continue;
        // The byte after an O is K or dropped; it never starts a new match.
        if (!Com_Read(port, 1, &c)) return 0;
        if (c == 'K') return 1;
    }
    return 0;
}

int Upg_ReadImei(std::uint8_t port, std::uint32_t baud)
{
    Upg_AtPortOpen(port, baud);
    PulseDtr(port, kAtCommandDtrLowMs, kAtCommandDtrHighMs);
    if (Upg_StopRequested()) {
        Upg_AtPortClose(port);
        return 0;
    }
    WriteText(port, kAtImei);

    char digits[kImeiDigits + 1] = {};
    std::size_t count = 0;
    int result = 0;
    const std::uint64_t start = Upg_NowMs();
    std::uint8_t c = 0;
    while (Upg_NowMs() - start < kUpgAtAnswerLimitMs && Com_Read(port, 1, &c)) {
        if (c < '0' || c > '9') {
            count = 0;
            continue;
        }
        digits[count++] = static_cast<char>(c);
        if (count == kImeiDigits) {
            digits[count] = '\0';
            UPG_LOG("IMEI=%s\r\n", digits);
            Upg_MutableState().imei = digits;
            result = 1;
            break;
        }
    }
    Upg_AtPortClose(port);
    return result;
}

void Upg_BuildSectorList(const LbtHwEntry &entry)
{
    UpgEngineState &s = Upg_MutableState();
    std::uint32_t count = 0;
    std::uint32_t address = entry.progLow;
    while (count < kUpgMaxSectors) {
        const std::uint32_t size = entry.sectorSize(address);
        if (size == 0) break;
        s.sectors[count++] = SectorEntry{address, size, 0};
        address += size;
    }
    s.sectorCount = count;
}
