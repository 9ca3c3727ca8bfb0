#include "sim_report.h"

#include <cstdio>

#include "sim_options.h"

namespace lbtsim {

namespace {

std::string Quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Num(std::uint64_t v)
{
    return std::to_string(v);
}
std::string Bool(bool v)
{
    return v ? "true" : "false";
}

std::string NumList(const std::vector<std::uint32_t> &v)
{
    std::string out = "[";
    for (std::size_t k = 0; k < v.size(); ++k) out += (k ? "," : "") + Num(v[k]);
    return out + "]";
}

class Object {
   public:
    explicit Object(int indent) : indent_(indent) {}
    Object &Add(const std::string &key, const std::string &json)
    {
        body_ += (body_.empty() ? "" : ",") + std::string("\n") +
                 std::string(static_cast<std::size_t>(indent_ + 2), ' ') + Quote(key) + ": " + json;
        return *this;
    }
    std::string Str() const
    {
        return "{" + body_ + "\n" + std::string(static_cast<std::size_t>(indent_), ' ') + "}";
    }

   private:
    int indent_;
    std::string body_;
};

std::string CommandJson(const CommandRecord &c)
{
    std::string out = "{\"cmd\": " + Quote(CommandName(c.code));
    if (c.sequence) out += ", \"seq\": " + Num(*c.sequence);
    out += ", \"size\": " + Num(c.size) + ", \"buff_addr\": " + Num(c.buffAddr) +
           ", \"flash_addr\": " + Num(c.flashAddr) + ", \"misc\": " + Num(c.misc) +
           ", \"outcome\": " + Quote(c.outcome);
    if (c.checksum) out += ", \"checksum\": " + Num(*c.checksum);
    return out + "}";
}

}  // namespace

std::string ToJson(const Report &r)
{
    Object root(0);
    root.Add("hardware_id", Num(r.hardwareId))
        .Add("mode", Quote(r.mode))
        .Add("transport", Quote(r.transport))
        .Add("bytes_in", Num(r.bytesIn))
        .Add("bytes_out", Num(r.bytesOut))
        .Add("bytes_at_wrong_baud", Num(r.bytesAtWrongBaud));
    std::string at = "[";
    for (std::size_t k = 0; k < r.atCommands.size(); ++k) {
        at += (k ? ", " : "") + Quote(r.atCommands[k]);
    }
    root.Add("at_commands", at + "]")
        .Add("programmer_starts", Num(r.programmerStarts))
        .Add("boots", Num(r.boots))
        .Add("last_boot_us", r.lastBootUs ? std::to_string(*r.lastBootUs) : "null")
        .Add("wire_time_us", Num(r.wireTimeUs));
    std::string cmds = "[";
    for (std::size_t k = 0; k < r.commands.size(); ++k) {
        cmds += (k ? ",\n    " : "\n    ") + CommandJson(r.commands[k]);
    }
    cmds += r.commands.empty() ? "]" : "\n  ]";
    root.Add("commands", cmds)
        .Add("commands_not_listed", Num(r.commandsNotListed))
        .Add("sequence_gaps", Num(r.sequenceGaps))
        .Add("sectors_erased", NumList(r.sectorsErased))
        .Add("sectors_written", NumList(r.sectorsWritten));
    if (r.infoBlockAddress) {
        Object ib(2);
        ib.Add("address", Num(*r.infoBlockAddress))
            .Add("valid", Bool(r.infoBlock.Valid()))
            .Add("signature", Bool(r.infoBlock.signatureOk))
            .Add("version", Bool(r.infoBlock.versionOk))
            .Add("checksum", Bool(r.infoBlock.checksumOk))
            .Add("date", Quote(r.infoBlock.date))
            .Add("code_version", Quote(r.infoBlock.codeVersion))
            .Add("build_date", Quote(r.infoBlock.buildDate))
            .Add("build_time", Quote(r.infoBlock.buildTime));
        root.Add("info_block", ib.Str());
    } else {
        root.Add("info_block", "null");
    }
    Object dpl(2);
    dpl.Add("frames_received", Num(r.dpl.framesReceived))
        .Add("frames_damaged", Num(r.dpl.framesDamaged))
        .Add("frames_ignored", Num(r.dpl.framesIgnored))
        .Add("repeats_received", Num(r.dpl.repeatsReceived))
        .Add("repeats_dropped", Num(r.dpl.repeatsDropped))
        .Add("acks_sent", Num(r.dpl.acksSent))
        .Add("naks_sent", Num(r.dpl.naksSent))
        .Add("frames_sent", Num(r.dpl.framesSent))
        .Add("repeats", Num(r.dpl.repeats))
        .Add("acks_received", Num(r.dpl.acksReceived))
        .Add("naks_received", Num(r.dpl.naksReceived))
        .Add("messages_sent", Num(r.dpl.messagesSent))
        .Add("messages_failed", Num(r.dpl.messagesFailed));
    root.Add("dpl", dpl.Str());
    Object faults(2);
    faults.Add("bytes_dropped", Num(r.faults.bytesDropped))
        .Add("bytes_corrupted", Num(r.faults.bytesCorrupted))
        .Add("bad_checksums", Num(r.faults.badChecksums))
        .Add("commands_unanswered", Num(r.faults.commandsUnanswered))
        .Add("naks_injected", Num(r.faults.naksInjected))
        .Add("acks_delayed", Num(r.faults.acksDelayed))
        .Add("replies_repeated", Num(r.faults.repliesRepeated));
    root.Add("faults", faults.Str())
        .Add("hung_up", Bool(r.hungUp))
        .Add("flash_dump", r.flashDump.empty() ? "null" : Quote(r.flashDump));
    return root.Str() + "\n";
}

}  // namespace lbtsim
