#include <cstring>

#include "error_text.h"

namespace linnox {

// The C runtime's strerror keeps its text per thread on Windows.
const char *ErrorText(int code, char *buffer, std::size_t size)
{
    if (size == 0) return "";
    std::strncpy(buffer, std::strerror(code), size - 1);
    buffer[size - 1] = '\0';
    return buffer;
}

}  // namespace linnox
