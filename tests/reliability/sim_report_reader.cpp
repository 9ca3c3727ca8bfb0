/*
 * Turns the simulator's JSON report text into a SimReport that holds only the fields the
 * whole-program tests judge, and counts the commands in it that change the flash. ParseSimReport
 * sets read only when the text parses to an object with a commands key. Any other field the report
 * lacks keeps its default, so a partial report still yields a usable result.
 */
#include "sim_report_reader.h"

#include <nlohmann/json.hpp>

namespace reliability {

unsigned SimReport::FlashCommands() const
{
    unsigned n = 0;
    // Each exact name match adds one, so a run that received ERASESECT, WRITESECT, BOOT and
    // WRITESECT counts 3.
    for (const std::string &c : commands) n += (c == "ERASESECT" || c == "WRITESECT") ? 1 : 0;
    return n;
}

SimReport ParseSimReport(const std::string &text)
{
    using nlohmann::json;
    SimReport r;
    // No exceptions: a report cut short (a killed simulator) reads as none.
    const json report = json::parse(text, nullptr, false);
    if (!report.is_object() || !report.contains("commands")) return r;
    r.read = true;
    for (const json &command : report["commands"]) {
        r.commands.push_back(command.value("cmd", std::string()));
    }
    r.sectorsErased = report.value("sectors_erased", std::vector<std::uint32_t>());
    r.sectorsWritten = report.value("sectors_written", std::vector<std::uint32_t>());
    r.boots = report.value("boots", 0u);
    // The count sits inside the dpl object; when dpl is absent an empty object stands in, so the
    // lookup yields 0.
    r.repeatsReceived = report.value("dpl", json::object()).value("repeats_received", 0ull);
    const json lastBoot = report.value("last_boot_us", json());
    // A missing or non-numeric last_boot_us leaves -1, the no-BOOT mark.
    r.lastBootUs = lastBoot.is_number() ? lastBoot.get<std::int64_t>() : -1;
    r.wireTimeUs = report.value("wire_time_us", 0ull);
    const json info = report.value("info_block", json());
    r.infoBlockValid = info.is_object() && info.value("valid", false);
    r.hungUp = report.value("hung_up", false);
    return r;
}

}  // namespace reliability
