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
    Object &add(const std::string &key, const std::string &json)
    {
        body_ += (body_.empty() ? "" : ",") + std::string("\n") +
                 std::string(static_cast<std::size_t>(indent_ + 2), ' ') + Quote(key) + ": " + json;
        return *this;
    }
    std::string str() const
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
    root.add("hardware_id", Num(r.hardwareId))
        .add("mode", Quote(r.mode))
        .add("transport", Quote(r.transport))
        .add("bytes_in", Num(r.bytesIn))
        .add("bytes_out", Num(r.bytesOut))
        .add("bytes_at_wrong_baud", Num(r.bytesAtWrongBaud));
    std::string at = "[";
    for (std::size_t k = 0; k < r.atCommands.size(); ++k) {
        at += (k ? ", " : "") + Quote(r.atCommands[k]);
    }
    root.add("at_commands", at + "]")
        .add("programmer_starts", Num(r.programmerStarts))
        .add("boots", Num(r.boots))
        .add("last_boot_us", r.lastBootUs ? std::to_string(*r.lastBootUs) : "null")
        .add("wire_time_us", Num(r.wireTimeUs));
    std::string cmds = "[";
    for (std::size_t k = 0; k < r.commands.size(); ++k) {
        cmds += (k ? ",\n    " : "\n    ") + CommandJson(r.commands[k]);
    }
    cmds += r.commands.empty() ? "]" : "\n  ]";
    root.add("commands", cmds)
        .add("commands_not_listed", Num(r.commandsNotListed))
        .add("sequence_gaps", Num(r.sequenceGaps))
        .add("sectors_erased", NumList(r.sectorsErased))
        .add("sectors_written", NumList(r.sectorsWritten));
    if (r.infoBlockAddress) {
        Object ib(2);
        ib.add("address", Num(*r.infoBlockAddress))
            .add("valid", Bool(r.infoBlock.valid()))
            .add("signature", Bool(r.infoBlock.signatureOk))
            .add("version", Bool(r.infoBlock.versionOk))
            .add("checksum", Bool(r.infoBlock.checksumOk))
            .add("date", Quote(r.infoBlock.date))
            .add("code_version", Quote(r.infoBlock.codeVersion))
            .add("build_date", Quote(r.infoBlock.buildDate))
            .add("build_time", Quote(r.infoBlock.buildTime));
        root.add("info_block", ib.str());
    } else {
        root.add("info_block", "null");
    }
    Object dpl(2);
    dpl.add("frames_received", Num(r.dpl.framesReceived))
        .add("frames_damaged", Num(r.dpl.framesDamaged))
        .add("frames_ignored", Num(r.dpl.framesIgnored))
        .add("repeats_received", Num(r.dpl.repeatsReceived))
        .add("repeats_dropped", Num(r.dpl.repeatsDropped))
        .add("acks_sent", Num(r.dpl.acksSent))
        .add("naks_sent", Num(r.dpl.naksSent))
        .add("frames_sent", Num(r.dpl.framesSent))
        .add("repeats", Num(r.dpl.repeats))
        .add("acks_received", Num(r.dpl.acksReceived))
        .add("naks_received", Num(r.dpl.naksReceived))
        .add("messages_sent", Num(r.dpl.messagesSent))
        .add("messages_failed", Num(r.dpl.messagesFailed));
    root.add("dpl", dpl.str());
    Object faults(2);
    faults.add("bytes_dropped", Num(r.faults.bytesDropped))
        .add("bytes_corrupted", Num(r.faults.bytesCorrupted))
        .add("bad_checksums", Num(r.faults.badChecksums))
        .add("commands_unanswered", Num(r.faults.commandsUnanswered))
        .add("naks_injected", Num(r.faults.naksInjected));
    root.add("faults", faults.str())
        .add("hung_up", Bool(r.hungUp))
        .add("flash_dump", r.flashDump.empty() ? "null" : Quote(r.flashDump));
    return root.str() + "\n";
}

}  // namespace lbtsim
