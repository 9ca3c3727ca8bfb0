// lbtsim: an LBT transceiver on a pseudo-terminal, for tests and for trying
// Dunmere without hardware. See `lbtsim --help`.

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "simulator.h"

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    lbtsim::ParseResult parsed = lbtsim::ParseOptions(args);
    if (parsed.help) {
        std::cout << lbtsim::HelpText();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "lbtsim: " << parsed.error << "\n";
        return 2;
    }
    const lbtsim::Options &options = *parsed.options;

    // Block the ending signals in every thread; this one takes them with
    // sigtimedwait so that the report is written on the way out.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    lbtsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        std::cerr << "lbtsim: " << error << "\n";
        return 1;
    }
    std::cout << sim.SlavePath() << std::endl;

    timespec tick{0, 100'000'000};
    while (sim.Running()) {
        if (sigtimedwait(&ending, nullptr, &tick) >= 0) break;
    }

    lbtsim::Report report = sim.Finish(&error);
    int status = 0;
    if (!error.empty()) {
        std::cerr << "lbtsim: " << error << "\n";
        status = 1;
    }
    std::string json = lbtsim::ToJson(report);
    if (options.reportPath.empty()) {
        std::cout << json << std::flush;
    } else {
        std::ofstream f(options.reportPath, std::ios::trunc);
        f << json;
        if (!f) {
            std::cerr << "lbtsim: cannot write report '" << options.reportPath << "'\n";
            status = 1;
        }
    }
    return status;
}
