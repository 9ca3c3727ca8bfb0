// linnox-dlog: records an LBT's debug log through Linnox, or reads a
// recorded log file, and prints one line per log message.
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "catalogue.h"
#include "linnox.h"
#include "options.h"

namespace {

using linnox::catalogue::kInterfaceCount;
using linnox::catalogue::kInterfaces;

std::set<int> gWanted;  // interface ids to print; empty: all
std::atomic<bool> gStop{false};

void OnSignal(int)
{
    gStop = true;
}

int Fail(const std::string &message)
{
    std::fprintf(stderr, "linnox-dlog: %s\n", message.c_str());
    return 1;
}

void PrintFrame(int, int tag, std::uint8_t *message)
{
    const int iface = message[0];
    const int prim = message[1];
    if (!gWanted.empty() && gWanted.count(iface) == 0) return;
    const unsigned length = (unsigned{message[2]} << 8) | message[3];
    std::string ifaceName = std::to_string(iface);
    std::string primName = std::to_string(prim);
    if (iface < kInterfaceCount) {
        ifaceName = kInterfaces[iface].name;
        if (static_cast<std::uint32_t>(prim) < kInterfaces[iface].primitiveCount) {
            primName = kInterfaces[iface].primitives[prim];
        }
    }
    // Tab-separated: some names hold spaces and commas.
    std::printf("0x%04x\t%s\t%s\t%u\n", static_cast<unsigned>(tag), ifaceName.c_str(),
                primName.c_str(), length);
}

bool SelectInterfaces(const std::vector<std::string> &names, std::string &error)
{
    for (const std::string &name : names) {
        bool found = false;
        for (int i = 0; i < kInterfaceCount; ++i) {
            if (name == kInterfaces[i].name) {
                gWanted.insert(i);
                found = true;
            }
        }
        if (!found) {
            error = "unknown interface " + name;
            return false;
        }
    }
    return true;
}

int ReadRecorded(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Fail("cannot open " + path + ": " + std::strerror(errno));
    if (Dlog_Open(0, nullptr, 0) == 0 || Dlog_RegisterCallback(0, PrintFrame) == 0) {
        std::fclose(file);
        return Fail("cannot start the offline recorder");
    }
    std::array<std::uint8_t, 510> chunk;
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        Dlog_InputData(0, static_cast<std::uint16_t>(n), chunk.data());
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    Dlog_Close(0);
    std::fflush(stdout);
    return readError ? Fail("cannot read " + path) : 0;
}

int Record(const DlogToolOptions &options)
{
    const auto port = static_cast<std::uint8_t>(options.port);
    const bool linkWasOpen = Dpl_IsOpen(port) == 1;
    const char *pattern = options.pattern.empty() ? nullptr : options.pattern.c_str();
    if (Dlog_Open(port, pattern, options.period) == 0) {
        return Fail("cannot open the debug log of port " + std::to_string(options.port));
    }
    Dlog_RegisterCallback(port, PrintFrame);
    if (options.notifyZsu && Dlog_NotifyZsu(port) == 0) {
        std::fprintf(stderr, "linnox-dlog: the device did not acknowledge the Zsu notification\n");
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.stopAfter);
    while (!gStop && (options.stopAfter < 0 || std::chrono::steady_clock::now() < end)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Dlog_Close(port);
    if (!linkWasOpen) Dpl_Close(port);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    DlogToolOptions options;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kDlogToolUsage, stdout);
        return 0;
    }
    if (!ParseDlogToolOptions(argc, argv, options, error)) {
        return Fail(error + " (linnox-dlog -h for help)");
    }
    if (!SelectInterfaces(options.interfaces, error)) return Fail(error);
    return options.readFile.empty() ? Record(options) : ReadRecorded(options.readFile);
}
