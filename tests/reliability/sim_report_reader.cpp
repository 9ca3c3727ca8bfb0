#include "sim_report_reader.h"

#include <cstdlib>

namespace reliability {

namespace {

// Text after `"key": ` at or after `from`, or npos.
std::size_t ValueAt(const std::string &json, const std::string &key, std::size_t from = 0)
{
    const std::string needle = "\"" + key + "\": ";
    const std::size_t at = json.find(needle, from);
    return at == std::string::npos ? at : at + needle.size();
}

std::vector<std::uint32_t> NumberList(const std::string &json, const std::string &key)
{
    std::vector<std::uint32_t> out;
    std::size_t at = ValueAt(json, key);
    if (at == std::string::npos || json[at] != '[') return out;
    const std::size_t end = json.find(']', at);
    ++at;
    while (at < end) {
        char *next = nullptr;
        const unsigned long v = std::strtoul(json.c_str() + at, &next, 10);
        const auto used = static_cast<std::size_t>(next - (json.c_str() + at));
        if (used == 0) break;
        out.push_back(static_cast<std::uint32_t>(v));
        at += used;
        if (json[at] == ',') ++at;
    }
    return out;
}

long long NumberAt(const std::string &json, std::size_t at, long long otherwise)
{
    if (at == std::string::npos) return otherwise;
    char *end = nullptr;
    const long long v = std::strtoll(json.c_str() + at, &end, 10);
    return end == json.c_str() + at ? otherwise : v;
}

bool BoolAt(const std::string &json, std::size_t at)
{
    return at != std::string::npos && json.compare(at, 4, "true") == 0;
}

}  // namespace

unsigned SimReport::FlashCommands() const
{
    unsigned n = 0;
    for (const std::string &c : commands) n += (c == "ERASESECT" || c == "WRITESECT") ? 1 : 0;
    return n;
}

SimReport ParseSimReport(const std::string &json)
{
    SimReport r;
    if (ValueAt(json, "commands") == std::string::npos) return r;
    r.read = true;
    for (std::size_t at = ValueAt(json, "cmd"); at != std::string::npos;
         at = ValueAt(json, "cmd", at)) {
        const std::size_t end = json.find('"', at + 1);
        r.commands.push_back(json.substr(at + 1, end - at - 1));
    }
    r.sectorsErased = NumberList(json, "sectors_erased");
    r.sectorsWritten = NumberList(json, "sectors_written");
    r.boots = static_cast<unsigned>(NumberAt(json, ValueAt(json, "boots"), 0));
    r.repeatsReceived =
        static_cast<std::uint64_t>(NumberAt(json, ValueAt(json, "repeats_received"), 0));
    r.lastBootUs = NumberAt(json, ValueAt(json, "last_boot_us"), -1);
    r.wireTimeUs = static_cast<std::uint64_t>(NumberAt(json, ValueAt(json, "wire_time_us"), 0));
    const std::size_t info = ValueAt(json, "info_block");
    r.infoBlockValid = info != std::string::npos && BoolAt(json, ValueAt(json, "valid", info));
    r.hungUp = BoolAt(json, ValueAt(json, "hung_up"));
    return r;
}

}  // namespace reliability
