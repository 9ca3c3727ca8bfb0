/*
 * Returns strerror_r's text, which may lie in buffer or static storage.
 */
#include <cstring>

#include "error_text.h"

namespace linnox {

const char *ErrorText(int code, char *buffer, std::size_t size)
{
    return strerror_r(code, buffer, size);
}

}  // namespace linnox
