#pragma once

#include <optional>

#include "serial/unique_fd.h"

namespace linnox::serial {

// The descriptors of one opening of a port.
struct OpenDevice {
    UniqueFd device;
    UniqueFd purgeSignal;  // eventfd: a purge wakes a read in progress
    UniqueFd closeSignal;  // eventfd: signalled once at close, never drained
    // The driver's serial flags before the opening asked for low latency,
    // put back at close; nothing when the driver has none (a pty).
    std::optional<int> savedSerialFlags;
};

}  // namespace linnox::serial
