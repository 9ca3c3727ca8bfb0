#pragma once

#include <cstddef>

namespace linnox {

// The system's description of an errno value, safe to call from any thread;
// the text is in buffer (size bytes) or in static storage.
const char *ErrorText(int code, char *buffer, std::size_t size);

}  // namespace linnox
