// The programming run: a state machine advanced one step per Upg_Step call,
// so that the caller's GUI stays responsive between steps.

#include <linnox.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hw_table.h"
#include "image.h"
#include "info_block.h"
#include "port_diagnosis.h"
#include "prg.h"
#include "upg_internal.h"
#include "upg_line_report.h"
#include "upg_link.h"
#include "upg_wait.h"

namespace {

constexpr std::uint8_t kErasedByte = 0xFF;

// Marks every sector of the list that holds a programmable byte of the
// image. Each record is looked up on its own (a binary search of the list,
// which is in address order), so records in any order mark every sector they
// touch; a search that went on from the last sector found would pass over a
// record lower than the one before it, and the run would skip that sector.
void MarkSectors(UpgEngineState &s, const LbtHwEntry &hw)
{
    SectorEntry *first = s.sectors;
    SectorEntry *last = s.sectors + s.sectorCount;
    std::size_t offset = 0;
    ImgRecord rec{};
    while (Img_NextRecord(s.image, &offset, &rec)) {
        const std::uint64_t from = std::max<std::uint64_t>(rec.address, hw.progLow);
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{rec.address} + rec.length,
                                                          std::uint64_t{hw.progHigh} + 1);
        if (from >= end) continue;
        // The first sector that ends beyond the record's first byte.
        SectorEntry *e =
            std::upper_bound(first, last, from, [](std::uint64_t a, const SectorEntry &sector) {
                return a < std::uint64_t{sector.address} + sector.size;
            });
        for (; e != last && e->address < end; ++e) e->used = 1;
    }
}

// Sets up the info-block sector and the run's totals once the used marks are
// set. An image sector that is the info block's own sector is taken out of
// the list's run: it is programmed once, last, as the info-block sector.
void PlanRun(UpgEngineState &s, const LbtHwEntry &hw)
{
    s.infoBlockSector = SectorEntry{hw.infoBlockAddr, hw.sectorSize(hw.infoBlockAddr), 1};
    s.infoSectorHasImage = 0;
    std::uint32_t used = 0;
    std::uint64_t bytes = s.infoBlockSector.size;
    for (std::uint32_t i = 0; i < s.sectorCount; ++i) {
        SectorEntry &e = s.sectors[i];
        if (!e.used) continue;
        if (e.address == s.infoBlockSector.address) {
            e.used = 0;
            s.infoSectorHasImage = 1;
            continue;
        }
        ++used;
        bytes += e.size;
    }
    s.sectorsToProgram = used + 1;
    s.totalBytes = static_cast<std::uint32_t>(bytes);
}

// A stop request is left for the caller's Upg_Stop to clear.
// Keeps why the run failed, as its log line says it, for the dialog.
[[gnu::format(printf, 1, 2)]] void KeepFailure(const char *format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Upg_MutableState().runFailure = text;
}

int Fail()
{
    Upg_LineReportEnd(true);
    Upg_EndRun();
    return 0;
}

// A sector the buffer cannot hold, or a transfer size of 0, would make the
// run write outside the sector buffer or never end; false (logged) when the
// run has to stop for that.
bool SectorFits(const UpgEngineState &s, const SectorEntry &sector)
{
    if (sector.size <= kUpgSectorBufferSize && s.hwEntry->transferSize != 0) return true;
    UPG_LOG("\r\n*** Sector too large for the transfer buffer ***\r\n");
    KeepFailure("Sector too large for the transfer buffer");
    return false;
}

int StepStart(UpgEngineState &s)
{
    UPG_LOG("\r\n-----[ Started Programming ]-----\r\n");
    s.runFailure.clear();
    s.sectorsDone = 0;
    s.sectorIndex = 0;
    s.restartedSector = nullptr;
    s.state = kUpgStateEraseInfoBlock;
    return 1;
}

int StepEraseInfoBlock(UpgEngineState &s)
{
    const LbtHwEntry &hw = *s.hwEntry;
    UPG_LOG("Erasing Info Block 0x%08lx\r\n", static_cast<unsigned long>(hw.infoBlockAddr));
    int echo = 0;
    if (!Prg_EraseSect(hw.infoBlockAddr, &echo)) {
        UPG_LOG("\r\n*** Erase command failed 0x%x***\r\n", static_cast<unsigned>(echo));
        KeepFailure("Erase command failed 0x%x", static_cast<unsigned>(echo));
        return Fail();
    }
    s.sectorIndex = 0;
    s.state = kUpgStateNextSector;
    Upg_SleepMs(hw.eraseWaitMs);
    return 1;
}

int PrepareInfoBlock(UpgEngineState &s)
{
    s.state = kUpgStateSendInfoBlock;
    UPG_LOG("Sector [Info Block] (%d of %d) - send", static_cast<int>(s.sectorsDone),
            static_cast<int>(s.sectorsToProgram));
    if (!SectorFits(s, s.infoBlockSector)) return Fail();
    std::uint8_t *buf = s.sectorBuffer;
    std::memset(buf, kErasedByte, s.infoBlockSector.size);
    // The image's own bytes in this sector stay beyond the 256-byte block.
    if (s.infoSectorHasImage) Upg_CopySector(s.image, &s.infoBlockSector, buf);
    InfoBlock_Build(buf);
    if (const LbtVersionLocations *loc = s.versionLocations) {
        Img_GetVersion(s.image, buf + kInfoCodeVersionOffset, kInfoStringCapacity);
        Img_ReadString(s.image, loc->buildDateAt, buf + kInfoBuildDateOffset, kInfoStringCapacity);
        Img_ReadString(s.image, loc->buildTimeAt, buf + kInfoBuildTimeOffset, kInfoStringCapacity);
    }
    InfoBlock_Seal(buf);
    s.currentSector = &s.infoBlockSector;
    s.blockIndex = 0;
    return 1;
}

int StepNextSector(UpgEngineState &s)
{
    s.sectorStartMs = Upg_NowMs();
    while (s.sectorIndex < s.sectorCount && !s.sectors[s.sectorIndex].used) ++s.sectorIndex;
    ++s.sectorsDone;
    if (s.sectorIndex >= s.sectorCount) return PrepareInfoBlock(s);

    SectorEntry &sector = s.sectors[s.sectorIndex];
    s.currentSector = &sector;
    if (!SectorFits(s, sector)) return Fail();
    std::memset(s.sectorBuffer, kErasedByte, sector.size);
    Upg_CopySector(s.image, &sector, s.sectorBuffer);
    ++s.sectorIndex;
    UPG_LOG("Sector 0x%08lx (%d of %d) - erase", static_cast<unsigned long>(sector.address),
            static_cast<int>(s.sectorsDone), static_cast<int>(s.sectorsToProgram));
    s.blockIndex = 0;
    int echo = 0;
    if (!Prg_EraseSect(sector.address, &echo)) {
        UPG_LOG("\r\n*** Erase command failed 0x%x ***\r\n", static_cast<unsigned>(echo));
        KeepFailure("Erase command failed 0x%x", static_cast<unsigned>(echo));
        return Fail();
    }
    s.state = kUpgStateSendSector;
    UPG_LOG(" - send");
    return 1;
}

// The line after a failed transfer: which way it failed and what the device
// sent back, as far as it came.
void LogWriteBuffFailure()
{
    PrgFailure f;
    Prg_GetLastFailure(&f);
    char back[120] = "nothing came back";
    if (f.echo >= 0 && f.replied) {
        std::snprintf(back, sizeof back,
                      "came back: 0x%02x and checksum 0x%08lx (the data's is 0x%08lx)",
                      static_cast<unsigned>(f.echo), static_cast<unsigned long>(f.checksum),
                      static_cast<unsigned long>(f.expectedChecksum));
    } else if (f.echo >= 0) {
        std::snprintf(back, sizeof back, "came back: 0x%02x", static_cast<unsigned>(f.echo));
    }
    UPG_LOG("WRITEBUFF: %s; %s\r\n", f.reason, back);
}

// Moves one block of the current sector into the device's download buffer.
int StepSendBlock(UpgEngineState &s, int stateWhenSent)
{
    const std::uint32_t transfer = s.hwEntry->transferSize;
    const std::uint32_t offset = s.blockIndex * transfer;
    if (!Prg_WriteBuff(transfer, offset, s.sectorBuffer + offset)) {
        UPG_LOG("\r\n*** Write to buffer failed***\r\n");
        LogWriteBuffFailure();
        KeepFailure("Write to buffer failed");
        // The block's offset in the sector says where the transfer broke off.
        UPG_LOG("\r\ntransfersize %d block %d Buff 0x%x\r\n", static_cast<int>(transfer),
                static_cast<int>(s.blockIndex), static_cast<unsigned>(offset));
        return Fail();
    }
    ++s.blockIndex;
    s.bytesDone += transfer;
    if (s.blockIndex >= s.currentSector->size / transfer) s.state = stateWhenSent;
    UPG_LOG(".");
    return 1;
}

// A sector whose write failed is taken again from its erase, once: the
// flash is never written twice without an erase between. False when it was
// restarted before or the programmer cannot be put back in step.
bool RestartSector(UpgEngineState &s, const char *reason)
{
    SectorEntry &sector = *s.currentSector;
    if (s.restartedSector == &sector) return false;
    s.restartedSector = &sector;
    UPG_LOG("\r\nSector 0x%08lx restarts from its erase: %s\r\n",
            static_cast<unsigned long>(sector.address), reason);
    if (!Prg_Resync()) return false;
    s.bytesDone -= s.blockIndex * s.hwEntry->transferSize;
    s.blockIndex = 0;
    if (&sector == &s.infoBlockSector) {
        int echo = 0;
        if (!Prg_EraseSect(sector.address, &echo)) return false;
        Upg_SleepMs(s.hwEntry->eraseWaitMs);
        UPG_LOG("Sector [Info Block] (%d of %d) - send", static_cast<int>(s.sectorsDone),
                static_cast<int>(s.sectorsToProgram));
        s.state = kUpgStateSendInfoBlock;
        return true;
    }
    // The next-sector step erases it again and counts it again.
    --s.sectorIndex;
    --s.sectorsDone;
    s.state = kUpgStateNextSector;
    return true;
}

// Programs the current sector from the download buffer and verifies it.
int WriteCurrentSector(UpgEngineState &s, int stateWhenWritten)
{
    const SectorEntry &sector = *s.currentSector;
    UPG_LOG(" - write\r\n");
    std::uint32_t deviceSum = 0;
    if (!Prg_WriteSect(sector.size, 0, sector.address, &deviceSum)) {
        if (RestartSector(s, "no answer to its write")) return 1;
        UPG_LOG("\r\n*** Write to sector failed***\r\n");
        KeepFailure("Write to sector failed");
        return Fail();
    }
    if (deviceSum != Prg_Checksum(s.sectorBuffer, sector.size)) {
        if (RestartSector(s, "its checksum does not match")) return 1;
        UPG_LOG("\r\n*** Invalid checksum ***\r\n");
        KeepFailure("Invalid checksum");
        return Fail();
    }
    s.bytesProgrammed += sector.size;
    s.state = stateWhenWritten;
    s.blockIndex = 0;
    return 1;
}

int StepWriteSector(UpgEngineState &s)
{
    // The sector is written no sooner than the erase wait after the start of
    // the step that erased it; the transfers overlap the erase.
    const std::uint64_t elapsed = Upg_NowMs() - s.sectorStartMs;
    const std::uint32_t wait = s.hwEntry->eraseWaitMs;
    if (elapsed < wait) {
        const auto rest = static_cast<std::uint32_t>(wait - elapsed);
        UPG_LOG(" - sleep(%d)", static_cast<int>(rest));
        Upg_SleepMs(rest);
    }
    // A wait cut short by a stop request must not be followed by a write
    // into a sector whose erase may still run.
    if (Upg_StopRequested()) return Fail();
    return WriteCurrentSector(s, kUpgStateNextSector);
}

int StepBoot()
{
    if (!Prg_Boot()) {
        UPG_LOG("\r\n*** Failed booting LBT ***\r\n");
        KeepFailure("Failed booting LBT");
        return Fail();
    }
    UPG_LOG("LBT booted.\r\n");
    UPG_LOG("-----[ Finished Programming ]-----\r\n");
    Upg_LineReportEnd(false);
    Upg_EndRun();
    return 1;
}

}  // namespace

int Upg_CopySector(const FirmwareImage *image, const SectorEntry *sector, std::uint8_t *buffer)
{
    if (!sector) return 0;
    return Img_CopyRange(image, sector->address, sector->size, buffer);
}

UpgResult Upg_StartProgramming(int useDpl, std::uint8_t port, std::uint32_t baud,
                               const FirmwareImage *image)
{
    UpgEngineState &s = Upg_MutableState();
    if (s.programming) return UpgResult::Busy;
    if (image == nullptr) return UpgResult::NoImage;
    Prg_SetPort(port);
    Prg_SetTransport(useDpl);
    // The caller's check chose what the operator was shown; a device that
    // now reports another ID (a corrupted answer, or another device) would
    // be programmed with a sector layout nobody checked.
    const bool checkedBefore = s.hwEntry != nullptr;
    const std::uint16_t idBefore = s.hardwareId;
    const UpgResult r = Upg_CheckConnection(useDpl, port, baud);
    if (r != UpgResult::Ok) return r;
    if (Upg_StopRequested()) return UpgResult::Stopped;
    if (checkedBefore && s.hardwareId != idBefore) {
        UPG_LOG("*** Hardware ID changed between connection checks (ID %d, then ID %d) ***\r\n",
                static_cast<int>(idBefore), static_cast<int>(s.hardwareId));
        Upg_ClearHardware();
        return UpgResult::HardwareChanged;
    }

    s.image = image;
    MarkSectors(s, *s.hwEntry);
    PlanRun(s, *s.hwEntry);

    if (!Upg_LinkOpen(s.useDpl, port, baud)) {
        UPG_LOG("*** Can't open COM port ***\r\n");
        s.portProblem = Upg_DescribePortProblem(port);
        UPG_LOG("%s\r\n", s.portProblem.c_str());
        return UpgResult::PortOpenFailed;
    }
    s.bytesDone = 0;
    s.bytesProgrammed = 0;
    s.state = kUpgStateStart;
    s.programming = 1;
    Prg_SetReadTimeout(kUpgProgramReadTimeoutMs);
    s.linkOpen = 1;
    s.openPort = port;
    if (s.useDpl) Upg_LogLinkScheduling(port);
    const std::string latency = Upg_LatencyTimerNote(Upg_PortPath(port), "/sys");
    if (!latency.empty()) UPG_LOG("%s\r\n", latency.c_str());
    Upg_NoteActivePort(port);
    return UpgResult::Ok;
}

int Upg_Step()
{
    UpgEngineState &s = Upg_MutableState();
    if (!s.programming) return 0;
    if (Upg_StopRequested()) return Fail();
    switch (s.state) {
        case kUpgStateStart:
            return StepStart(s);
        case kUpgStateEraseInfoBlock:
            return StepEraseInfoBlock(s);
        case kUpgStateNextSector:
            return StepNextSector(s);
        case kUpgStateSendSector:
            return StepSendBlock(s, kUpgStateWriteSector);
        case kUpgStateWriteSector:
            return StepWriteSector(s);
        case kUpgStateSendInfoBlock:
            return StepSendBlock(s, kUpgStateWriteInfoBlock);
        case kUpgStateWriteInfoBlock:
            return WriteCurrentSector(s, kUpgStateBoot);
        case kUpgStateBoot:
            return StepBoot();
        default:
            return 1;
    }
}

int Upg_GetProgress(int *position)
{
    const UpgEngineState &s = Upg_MutableState();
    if (!s.programming) return 0;
    if (position == nullptr) return 1;
    if (s.hwEntry == nullptr) return 0;
    const std::uint64_t done = std::min(s.bytesDone, s.totalBytes);
    *position = s.totalBytes == 0 ? 0 : static_cast<int>(done * 1000 / s.totalBytes);
    return 1;
}

int Upg_Stop()
{
    if (Upg_MutableState().programming) Upg_LineReportEnd(true);
    Upg_EndRun();
    Upg_NoteActivePort(0);
    Upg_ClearStopRequest();
    return 1;
}
