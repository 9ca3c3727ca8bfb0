// Faults × phases through the real program: `dunmere -a` against lbtsim
// (pacing the line, and taking repeated DPL frames as a device does), on
// both transports. Each row states the exit status, a log line, an upper
// bound on the time to end, and what the device's flash may show afterwards:
// no flash command after the failure, no valid info block after a failed run.
//
// Not injectable with lbtsim, so not in the table: a device that answers too
// late (to the host it is the same as no answer within the read time-out).
// A corrupted reply-block byte is flipped in bit 0, which the 8-bit slicing of
// the reply block puts into value8, a byte nobody reads: such a row recovers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_bytes.h"
#include "prg.h"
#include "prg_codec.h"
#include "sim_report_reader.h"
#include "upgrade_result.h"
#include "whole_run.h"

namespace {

using Result = reliability::WholeRunResult;
using reliability::AnswerBytes;
using reliability::Command;
using reliability::RequestField;
using reliability::SentBytes;
using reliability::SimReport;

enum class Expect {
    Fails,            // exit status != 0, flash untouched after the failure
    Recovers,         // the link or the protocol absorbs the fault: a whole upgrade
    Unnoticed,        // the host cannot notice it: reported as success
    UnverifiedWrite,  // the info block was written, only its check failed
    Misplaced,        // reported as success, but a sector went to another address
    // A whole upgrade, but a misdirected erase also erased a sector the
    // image does not use (nobody can tell).
    RecoversStrayErase,
};

struct Row {
    const char *phase;
    const char *fault;
    std::vector<std::string> sim;
    UpgradeResult result;  // and so the exit status
    const char *logLine;
    double maxSeconds;
    unsigned flashCommandsAtMost;  // ERASESECT + WRITESECT up to the failure
    Expect expect = Expect::Fails;
    // The failure is put down to the line (many damaged, refused or
    // unacknowledged frames), with what to try; no other row may say so.
    bool badLineAdvice = false;
};

// Shown for a row that fails: which row it is.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.phase << " / " << row.fault;
}

// Time bounds, from the time-outs in force with a wide margin. A baud search
// is 8 rates of about 1.3 s; a check's GETID waits 1.2 s for the echo and
// 2.6 s for the reply; a whole run of this image is about 9 s (direct) or
// 15 s (DPL), and a programming command waits up to 18 s for its reply.
constexpr double kBaudSearch = 45.0;
constexpr double kCheck = 20.0;
constexpr double kRun = 75.0;
constexpr double kKillAfter = 150.0;

// Flash commands of a run of the built-in image on hardware 4000: info-block
// erase, then three sectors (erase, write), then the info-block write.
constexpr unsigned kAfterInfoErase = 1;
constexpr unsigned kAfterSector0Erase = 2;
constexpr unsigned kAfterSector0Write = 3;
// Sector 0 written, erased and written again.
constexpr unsigned kAfterSector0Restart = kAfterSector0Write + 2;
constexpr unsigned kWholeRun = 8;

const char *const kFinished = "-----[ Finished Programming ]-----";
const char *const kBadLineAdvice =
    "*** Many frames were damaged on the line: try a shorter cable, or the direct transport ***";

constexpr bool kDirect = false;
constexpr bool kDpl = true;

// lbtsim's names for a byte the host sends (in) or the device sends (out),
// counted from 0 with --start-in-programmer; command_bytes.h says where
// each command lies.
std::string In(std::uint32_t byte)
{
    return "in:" + std::to_string(byte);
}

std::string Out(std::uint32_t byte)
{
    return "out:" + std::to_string(byte);
}

// Bit `bit` of a request field of a command, flipped on its way to the
// device.
std::string FlippedField(Command command, RequestField field, int bit, bool dpl)
{
    const reliability::WireBit wire = reliability::RequestWireBit(field, bit);
    return In(SentBytes(command, dpl).request + wire.byte) + ":" + std::to_string(wire.bit);
}

// A byte inside a command's request block, inside its data, inside the
// reply block of its answer: any byte of these does, the middle one is taken.
std::uint32_t RequestByte(Command command, bool dpl)
{
    return SentBytes(command, dpl).request + prg::kRequestWire / 2;
}

std::uint32_t DataByte(Command command, bool dpl)
{
    const reliability::HostBytes bytes = SentBytes(command, dpl);
    return bytes.data + bytes.dataBytes / 2;
}

std::uint32_t ReplyByte(Command command, bool dpl)
{
    return AnswerBytes(command, dpl).reply + prg::kReplyWire / 2;
}

// lbtsim hangs up once this many bytes have come from the host: inside the
// command, or right after it.
std::string HangUpAt(std::uint32_t bytes)
{
    return std::to_string(bytes);
}

std::vector<std::string> Prog(std::vector<std::string> more)
{
    more.insert(more.begin(), "--start-in-programmer");
    return more;
}

const std::vector<Row> &DirectRows()
{
    static const std::vector<Row> rows = {
        {"initial ping", "no answer", Prog({"--no-answer", "PING:1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "wrong echo",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::FirstPing, kDirect).echo)}),
         UpgradeResult::NoAnswer, "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "dropped byte",
         Prog({"--drop-byte", In(SentBytes(Command::FirstPing, kDirect).start)}),
         UpgradeResult::NoAnswer, "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "hang-up",
         Prog({"--hangup-after", HangUpAt(SentBytes(Command::FirstPing, kDirect).end)}),
         UpgradeResult::NoAnswer, "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"baud search",
         "no answer at any rate",
         {"--at-baud", "57600"},
         UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***",
         kBaudSearch,
         0},
        {"baud search",
         "hang-up",
         {"--hangup-after", "2"},
         UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***",
         kBaudSearch,
         0},
        {"IMEI",
         "no IMEI",
         {"--no-imei"},
         UpgradeResult::NoValidImei,
         "Upgrade not permitted for this LBT type",
         kBaudSearch,
         0},
        {"download mode",
         "programmer never answers",
         {"--no-answer", "PING"},
         UpgradeResult::NoAnswer,
         "*** No response from device ***",
         kBaudSearch,
         0},
        {"GETID", "never answered", Prog({"--no-answer", "GETID"}), UpgradeResult::NoHardwareId,
         "*** Failed getting hardware version from LBT ***", kCheck, 0},
        // A GETID that fails once is repeated once the programmer echoes PING.
        {"GETID", "no answer (repeated)", Prog({"--no-answer", "GETID:1"}), UpgradeResult::Success,
         "GETID repeated (1 of 3): no echo", kRun, kWholeRun, Expect::Recovers},
        {"GETID", "wrong echo (repeated)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::FirstGetId, kDirect).echo)}),
         UpgradeResult::Success, "GETID repeated (1 of 3): wrong echo", kRun, kWholeRun,
         Expect::Recovers},
        {"GETID", "dropped reply byte (repeated)",
         Prog({"--drop-byte", Out(ReplyByte(Command::FirstGetId, kDirect))}),
         UpgradeResult::Success, "GETID repeated (1 of 3): no reply", kRun, kWholeRun,
         Expect::Recovers},
        {"GETID", "dropped request byte (repeated)",
         Prog({"--drop-byte", In(RequestByte(Command::FirstGetId, kDirect))}),
         UpgradeResult::Success, "GETID repeated (1 of 3): no echo", kRun, kWholeRun,
         Expect::Recovers},
        {"GETID", "hang-up",
         Prog({"--hangup-after", HangUpAt(RequestByte(Command::FirstGetId, kDirect))}),
         UpgradeResult::NoHardwareId, "*** Failed getting hardware version from LBT ***", kCheck,
         0},
        {"GETID", "corrupted reply byte (value8 only)",
         Prog({"--corrupt-byte", Out(ReplyByte(Command::FirstGetId, kDirect))}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"GETID at the start of programming", "no answer (repeated)",
         Prog({"--no-answer", "GETID:2"}), UpgradeResult::Success, "GETID repeated (1 of 3)", kRun,
         kWholeRun, Expect::Recovers},
        {"info block erase", "never answered", Prog({"--no-answer", "ERASESECT"}),
         UpgradeResult::ProgrammingFailed, "*** Erase command failed 0x0***", kRun,
         kAfterInfoErase + kPrgMostRepeats},
        {"info block erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:1"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "wrong echo (repeated)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::InfoBlockErase, kDirect).echo)}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): wrong echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "dropped reply byte (repeated)",
         Prog({"--drop-byte", Out(ReplyByte(Command::InfoBlockErase, kDirect))}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no reply", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "hang-up",
         Prog({"--hangup-after", HangUpAt(RequestByte(Command::InfoBlockErase, kDirect))}),
         UpgradeResult::ProgrammingFailed, "*** Erase command failed 0x", kRun, kAfterInfoErase},
        {"sector erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:2"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"sector erase", "wrong echo (repeated)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::FirstSectorErase, kDirect).echo)}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): wrong echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"block transfer", "never answered", Prog({"--no-answer", "WRITEBUFF"}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        {"block transfer", "no answer (repeated)", Prog({"--no-answer", "WRITEBUFF:1"}),
         UpgradeResult::Success, "WRITEBUFF repeated (1 of 3): no echo", kRun, kWholeRun,
         Expect::Recovers},
        {"block transfer", "dropped byte (repeated)",
         Prog({"--drop-byte", In(DataByte(Command::FirstSectorWriteBuff, kDirect))}),
         UpgradeResult::Success, "WRITEBUFF repeated (1 of 3)", kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "corrupted byte (repeated)",
         Prog({"--corrupt-byte", In(DataByte(Command::FirstSectorWriteBuff, kDirect))}),
         UpgradeResult::Success, "WRITEBUFF repeated (1 of 3): checksum does not match", kRun,
         kWholeRun, Expect::Recovers},
        {"block transfer", "wrong echo (repeated)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::FirstSectorWriteBuff, kDirect).echo)}),
         UpgradeResult::Success, "WRITEBUFF repeated (1 of 3): wrong echo", kRun, kWholeRun,
         Expect::Recovers},
        // The device sends its 13th answer (to a piece of the first block)
        // again 300 ms later, while the next piece is on its way: read as
        // that piece's answer it would fail its checksum.
        {"block transfer", "repeated reply (skipped)", Prog({"--repeat-reply", "13:300"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "hang-up",
         Prog({"--hangup-after", HangUpAt(DataByte(Command::FirstSectorWriteBuff, kDirect))}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        {"sector write", "never answered", Prog({"--no-answer", "WRITESECT"}),
         UpgradeResult::ProgrammingFailed, "*** Write to sector failed***", kRun,
         kAfterSector0Restart},
        // A sector whose write fails is taken again from its erase, once.
        {"sector write", "no answer (sector restarted)", Prog({"--no-answer", "WRITESECT:1"}),
         UpgradeResult::Success, "restarts from its erase: no answer to its write", kRun,
         kWholeRun + 2, Expect::Recovers},
        {"sector write", "wrong echo (sector restarted)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::FirstSectorWrite, kDirect).echo)}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        {"sector write", "wrong reply checksum", Prog({"--bad-checksum", "0"}),
         UpgradeResult::ProgrammingFailed, "*** Invalid checksum ***", kRun, kAfterSector0Restart},
        {"info block write", "no answer (restarted)", Prog({"--no-answer", "WRITESECT:4"}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        // Sector index 4 of hardware 4000 holds the info block.
        {"info block write", "wrong reply checksum", Prog({"--bad-checksum", "4"}),
         UpgradeResult::ProgrammingFailed, "*** Invalid checksum ***", kRun, kWholeRun + 2,
         Expect::UnverifiedWrite},
        {"boot", "lost BOOT (cannot be noticed)", Prog({"--no-answer", "BOOT"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Unnoticed},
        // A corrupted address byte in each command: the device takes the
        // command as it arrives (no check covers a bare command), and only
        // the sector checksum can tell. Flipping bit 14 of flash_addr moves
        // an address by 0x4000, bit 13 of buff_addr by 0x2000.
        {"GETID address field", "bit flipped (the device ignores it)",
         Prog({"--flip-bit",
               FlippedField(Command::SecondGetId, RequestField::FlashAddr, 14, kDirect)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        // The sector checksum catches each, and the sector is taken again
        // from its erase.
        {"info block erase address", "0x8000 becomes 0xC000 (restarted)",
         Prog({"--flip-bit",
               FlippedField(Command::InfoBlockErase, RequestField::FlashAddr, 14, kDirect)}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2,
         Expect::RecoversStrayErase},
        {"sector erase address", "0x0000 becomes 0x4000 (restarted)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorErase, RequestField::FlashAddr, 14, kDirect)}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2,
         Expect::RecoversStrayErase},
        {"block transfer buffer address", "0x0000 becomes 0x2000 (restarted)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorWriteBuff, RequestField::BuffAddr, 13, kDirect)}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        {"sector write address", "0x0000 becomes 0x4000, not erased (restarted)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorWrite, RequestField::FlashAddr, 14, kDirect)}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        // Out of the host's reach: on an erased device the misdirected
        // write reads back right, and the sector lands at the wrong address.
        {"sector write address", "0x0000 becomes 0x4000 (erased flash: cannot be noticed)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorWrite, RequestField::FlashAddr, 14, kDirect),
               "--flash-fill", "255"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Misplaced},
    };
    return rows;
}

// DPL: intact host frames, 1-based: PING 1, GETID 2, PING 3, GETID 4,
// info-block ERASESECT 5, sector 0 ERASESECT 6, its WRITEBUFF from 7 on.
const std::vector<Row> &DplRows()
{
    static const std::vector<Row> rows = {
        {"initial ping", "no answer", Prog({"--no-answer", "PING:1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"initial ping", "NAK storm", Prog({"--nak-storm", "3@1"}), UpgradeResult::NoAnswer,
         "*** Couldn't find baud rate ***", kBaudSearch, 0},
        {"GETID", "never answered", Prog({"--no-answer", "GETID"}), UpgradeResult::NoHardwareId,
         "*** Failed getting hardware version from LBT ***", kCheck, 0},
        {"GETID", "no answer (repeated)", Prog({"--no-answer", "GETID:1"}), UpgradeResult::Success,
         "GETID repeated (1 of 3): no echo", kRun, kWholeRun, Expect::Recovers},
        {"GETID", "unacknowledged frame (repeated)", Prog({"--nak-storm", "3@2"}),
         UpgradeResult::Success, "GETID repeated (1 of 3): not sent", kRun, kWholeRun,
         Expect::Recovers},
        // The host's ACK of the first GETID answer is damaged: the device
        // sends that answer again while the second check waits for PING's
        // echo. It is passed over, not taken for a wrong echo.
        {"second check", "stale GETID answer",
         Prog({"--corrupt-byte", In(SentBytes(Command::FirstGetId, kDpl).end - 1)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"info block erase", "never answered", Prog({"--no-answer", "ERASESECT"}),
         UpgradeResult::ProgrammingFailed, "*** Erase command failed 0x0***", kRun,
         kAfterInfoErase + kPrgMostRepeats},
        {"info block erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:1"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"info block erase", "unacknowledged frame (repeated)", Prog({"--nak-storm", "3@5"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): not sent", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"sector erase", "no answer (repeated)", Prog({"--no-answer", "ERASESECT:2"}),
         UpgradeResult::Success, "ERASESECT repeated (1 of 3): no echo", kRun, kWholeRun + 1,
         Expect::Recovers},
        {"block transfer", "NAK storm (repeated)", Prog({"--nak-storm", "3@10"}),
         UpgradeResult::Success, "WRITEBUFF repeated (1 of 3): not sent", kRun, kWholeRun,
         Expect::Recovers},
        // Every attempt of every repeat refused: far more than 20 frames.
        {"block transfer", "endless NAK storm", Prog({"--nak-storm", "0@10"}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase, Expect::Fails, true},
        // The device acknowledges the first WRITEBUFF frame 300 ms late: the
        // host must not send it again, since the device would run it twice.
        {"block transfer", "late ACK", Prog({"--late-ack", "7:300"}), UpgradeResult::Success,
         kFinished, kRun, kWholeRun, Expect::Recovers},
        // The device sends its first WRITEBUFF answer again, as after a late
        // ACK of the host: the copy is passed over.
        {"block transfer", "repeated reply (skipped)", Prog({"--repeat-reply", "7:250"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "hang-up",
         Prog({"--hangup-after", HangUpAt(DataByte(Command::FirstSectorWriteBuff, kDpl))}),
         UpgradeResult::ProgrammingFailed, "*** Write to buffer failed***", kRun,
         kAfterSector0Erase},
        {"sector write", "wrong reply checksum", Prog({"--bad-checksum", "0"}),
         UpgradeResult::ProgrammingFailed, "*** Invalid checksum ***", kRun, kAfterSector0Restart},
        {"info block write", "no answer (restarted)", Prog({"--no-answer", "WRITESECT:4"}),
         UpgradeResult::Success, "restarts from its erase", kRun, kWholeRun + 2, Expect::Recovers},
        {"block transfer", "two NAKs (repeated)", Prog({"--nak-storm", "2@10"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer", "dropped byte (NAK, repeated)",
         Prog({"--drop-byte", In(DataByte(Command::FirstSectorWriteBuff, kDpl))}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"reply", "corrupted device frame (repeated)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::SecondGetId, kDpl).start)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        // The length byte of PING's echo frame turns from 1 into 0, which
        // announces 255 payload bytes: the device's repeats of that frame
        // must not vanish into it.
        {"reply", "length byte damaged into 0 (repeated)",
         Prog({"--corrupt-byte", Out(AnswerBytes(Command::SecondPing, kDpl).start + 1)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"boot", "lost BOOT (cannot be noticed)", Prog({"--no-answer", "BOOT"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Unnoticed},
        // The same address bits as on the direct transport, flipped inside
        // the frames: the frame check catches each, the frame goes again.
        // An ACK may go out after the next frame instead of before it: the
        // flipped bytes lie inside their request, one byte either way.
        {"GETID address field", "bit flipped (frame repeated)",
         Prog({"--flip-bit", FlippedField(Command::FirstGetId, RequestField::FlashAddr, 14, kDpl)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"info block erase address", "bit flipped (frame repeated)",
         Prog({"--flip-bit",
               FlippedField(Command::InfoBlockErase, RequestField::FlashAddr, 14, kDpl)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"sector erase address", "bit flipped (frame repeated)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorErase, RequestField::FlashAddr, 14, kDpl)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"block transfer buffer address", "bit flipped (frame repeated)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorWriteBuff, RequestField::BuffAddr, 13, kDpl)}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
        {"sector write address", "bit flipped (frame repeated)",
         Prog({"--flip-bit",
               FlippedField(Command::FirstSectorWrite, RequestField::FlashAddr, 14, kDpl),
               "--flash-fill", "255"}),
         UpgradeResult::Success, kFinished, kRun, kWholeRun, Expect::Recovers},
    };
    return rows;
}

Result RunRow(const Row &row, bool dpl)
{
    reliability::WholeRun setup;
    setup.dpl = dpl;
    setup.baud = std::nullopt;
    setup.simOptions = row.sim;
    // A run that recovers is judged by the whole flash.
    setup.compareFlash = row.expect == Expect::Recovers || row.expect == Expect::RecoversStrayErase;
    setup.killAfterSeconds = kKillAfter;
    return reliability::RunWholeUpgrade(setup);
}

bool EveryErasedSectorWritten(const SimReport &r)
{
    return std::all_of(r.sectorsErased.begin(), r.sectorsErased.end(), [&](std::uint32_t s) {
        return std::find(r.sectorsWritten.begin(), r.sectorsWritten.end(), s) !=
               r.sectorsWritten.end();
    });
}

void Judge(const Row &row, const Result &r)
{
    SCOPED_TRACE(std::string(row.phase) + " / " + row.fault);
    ASSERT_TRUE(r.simStarted);
    ASSERT_FALSE(r.run.timedOut) << "dunmere did not end";
    // A frame the device saw twice (a late ACK on a busy machine) runs its
    // command twice and shifts every reply after it.
    EXPECT_EQ(r.run.status, ExitStatusOf(row.result))
        << "frames repeated by the host: " << r.report.repeatsReceived << "\n"
        << r.log;
    EXPECT_NE(r.log.find(row.logLine), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(kBadLineAdvice) != std::string::npos, row.badLineAdvice) << r.log;
    EXPECT_LE(r.run.seconds, row.maxSeconds);
    // Waiting is sleeping: a busy loop would spend its whole wait on a core.
    EXPECT_LT(r.run.cpuSeconds, 2.0 + 0.25 * r.run.seconds) << "wall " << r.run.seconds;
    ASSERT_TRUE(r.report.read);
    EXPECT_EQ(r.report.hungUp, std::string_view(row.fault) == "hang-up");
    EXPECT_LE(r.report.FlashCommands(), row.flashCommandsAtMost);
    switch (row.expect) {
        case Expect::Fails:
            EXPECT_EQ(r.report.boots, 0u);
            EXPECT_FALSE(r.report.infoBlockValid);
            EXPECT_EQ(r.log.find("LBT booted."), std::string::npos);
            break;
        case Expect::UnverifiedWrite:
            EXPECT_EQ(r.report.boots, 0u);
            break;
        case Expect::Recovers:
            EXPECT_EQ(r.report.boots, 1u);
            EXPECT_TRUE(r.report.infoBlockValid);
            EXPECT_GE(r.report.FlashCommands(), kWholeRun);
            EXPECT_TRUE(EveryErasedSectorWritten(r.report));
            EXPECT_EQ(r.flashMismatch, "");
            break;
        case Expect::RecoversStrayErase:
            EXPECT_EQ(r.report.boots, 1u);
            EXPECT_TRUE(r.report.infoBlockValid);
            EXPECT_EQ(r.flashMismatch, "");
            EXPECT_FALSE(EveryErasedSectorWritten(r.report));
            break;
        case Expect::Unnoticed:
            EXPECT_EQ(r.report.boots, 0u);
            EXPECT_TRUE(r.report.infoBlockValid);
            break;
        case Expect::Misplaced:
            EXPECT_EQ(r.report.boots, 1u);
            EXPECT_TRUE(r.report.infoBlockValid);
            EXPECT_FALSE(EveryErasedSectorWritten(r.report)) << "a sector was written elsewhere";
            break;
    }
}

// Each row is a test of its own, which CTest schedules beside anything: the
// rows are mostly asleep in time-outs and line pacing. The DPL rows carry
// the label whole_run_dpl, for CI's one retry: an ACK held up past its wait
// on a busy machine makes the sender repeat a frame the other side already
// took, and the link cannot tell a repeat (frames carry no number).
class DirectRow : public ::testing::TestWithParam<Row> {};
class DplRow : public ::testing::TestWithParam<Row> {};

TEST_P(DirectRow, EndsAsTheRowSays)
{
    Judge(GetParam(), RunRow(GetParam(), kDirect));
}

TEST_P(DplRow, EndsAsTheRowSays)
{
    Judge(GetParam(), RunRow(GetParam(), kDpl));
}

// "GETID_no_answer_repeated": the phase and the fault, in the letters and
// digits a test name may hold.
std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
    std::string name;
    for (const char c : std::string(info.param.phase) + " " + info.param.fault) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, DirectRow, ::testing::ValuesIn(DirectRows()), RowName);
INSTANTIATE_TEST_SUITE_P(FaultMatrix, DplRow, ::testing::ValuesIn(DplRows()), RowName);

}  // namespace
