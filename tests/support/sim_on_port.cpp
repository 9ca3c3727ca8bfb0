/*
 * Starts the simulator and, only when it starts, points LINNOX_COM<port> at its pseudo-terminal
 * slave, replacing any earlier value.
 */
#include "sim_on_port.h"

#include <stdlib.h>

namespace testsupport {

SimOnPort::SimOnPort(const lbtsim::Options &options, std::uint8_t port) : sim_(options)
{
    started_ = sim_.Start(&error_);
    if (started_) {
        ::setenv(("LINNOX_COM" + std::to_string(port)).c_str(), sim_.SlavePath().c_str(), 1);
    }
}

}  // namespace testsupport
