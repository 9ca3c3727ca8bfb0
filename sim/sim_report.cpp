/*
 * Turns a Report into indented JSON: small helpers build the command, info-block, DPL and fault
 * objects, and ToJson assembles them with the top-level counters in a fixed key order. Every
 * string value goes through Text first, which maps each byte to one code point, so the
 * ASCII-escaped dump carries line and flash bytes without loss.
 */
#include "sim_report.h"

#include <nlohmann/json.hpp>

#include "sim_options.h"

namespace lbtsim {

namespace {

// Keys stay in the order written, so the report reads top-down as before.
using Json = nlohmann::ordered_json;

// The report's strings are bytes from the line (AT commands) or from the
// flash: each byte becomes the character of the same number, so any byte
// survives the round trip (the dump escapes everything past 0x7E).
Json Text(const std::string &bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8 += c;
        } else {
            // Bytes 0x80 to 0xFF become two-byte UTF-8 sequences for code points U+0080 to U+00FF;
            // e.g. 0xE9 gives 0xC3 then 0xA9.
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return utf8;
}

Json CommandJson(const CommandRecord &c)
{
    Json out{{"cmd", Text(CommandName(c.code))}};
    // The seq key appears only for commands taken on DPL, so a direct-transport record has none.
    if (c.sequence) out["seq"] = *c.sequence;
    out["size"] = c.size;
    out["buff_addr"] = c.buffAddr;
    out["flash_addr"] = c.flashAddr;
    out["misc"] = c.misc;
    out["outcome"] = Text(c.outcome);
    // The checksum key is written only for commands whose reply carried one.
    if (c.checksum) out["checksum"] = *c.checksum;
    return out;
}

Json InfoBlockJson(const Report &r)
{
    // No info block found gives JSON null rather than an empty object.
    if (!r.infoBlockAddress) return nullptr;
    return Json{{"address", *r.infoBlockAddress},
                {"valid", r.infoBlock.Valid()},
                {"signature", r.infoBlock.signatureOk},
                {"version", r.infoBlock.versionOk},
                {"checksum", r.infoBlock.checksumOk},
                {"date", Text(r.infoBlock.date)},
                {"code_version", Text(r.infoBlock.codeVersion)},
                {"build_date", Text(r.infoBlock.buildDate)},
                {"build_time", Text(r.infoBlock.buildTime)}};
}

Json DplJson(const DplCounters &d)
{
    return Json{{"frames_received", d.framesReceived},
                {"frames_damaged", d.framesDamaged},
                {"frames_ignored", d.framesIgnored},
                {"repeats_received", d.repeatsReceived},
                {"repeats_dropped", d.repeatsDropped},
                {"acks_sent", d.acksSent},
                {"naks_sent", d.naksSent},
                {"frames_sent", d.framesSent},
                {"repeats", d.repeats},
                {"acks_received", d.acksReceived},
                {"naks_received", d.naksReceived},
                {"messages_sent", d.messagesSent},
                {"messages_failed", d.messagesFailed}};
}

Json FaultsJson(const FaultCounters &f)
{
    return Json{
        {"bytes_dropped", f.bytesDropped},      {"bytes_corrupted", f.bytesCorrupted},
        {"bad_checksums", f.badChecksums},      {"commands_unanswered", f.commandsUnanswered},
        {"naks_injected", f.naksInjected},      {"acks_delayed", f.acksDelayed},
        {"replies_repeated", f.repliesRepeated}};
}

}  // namespace

std::string ToJson(const Report &r)
{
    Json at = Json::array();
    for (const std::string &command : r.atCommands) at.push_back(Text(command));
    Json commands = Json::array();
    for (const CommandRecord &c : r.commands) commands.push_back(CommandJson(c));
    // Absent optional values become null, so these keys appear in every report and readers need
    // not test for them.
    const Json root{
        {"hardware_id", r.hardwareId},
        {"mode", Text(r.mode)},
        {"transport", Text(r.transport)},
        {"bytes_in", r.bytesIn},
        {"bytes_out", r.bytesOut},
        {"bytes_at_wrong_baud", r.bytesAtWrongBaud},
        {"at_commands", at},
        {"programmer_starts", r.programmerStarts},
        {"boots", r.boots},
        {"last_boot_us", r.lastBootUs ? Json(*r.lastBootUs) : Json(nullptr)},
        {"wire_time_us", r.wireTimeUs},
        {"commands", commands},
        {"commands_not_listed", r.commandsNotListed},
        {"sequence_gaps", r.sequenceGaps},
        {"sectors_erased", r.sectorsErased},
        {"sectors_written", r.sectorsWritten},
        {"info_block", InfoBlockJson(r)},
        {"dpl", DplJson(r.dpl)},
        {"faults", FaultsJson(r.faults)},
        {"hung_up", r.hungUp},
        {"flash_dump", r.flashDump.empty() ? Json(nullptr) : Text(r.flashDump)},
    };
    // ASCII only; the strings are valid UTF-8 by construction, so the dump
    // cannot throw.
    return root.dump(2, ' ', true) + "\n";
}

}  // namespace lbtsim
