#pragma once

#include <windows.h>

#include <cerrno>

namespace linnox::serial {

// The errno value Linnox_GetLastFailure reports for a Win32 error: the port
// does not exist (ENOENT), another program holds it (EBUSY), the call was
// cancelled by a purge or close (ECANCELED), or a line fault (EIO).
inline int ErrnoOf(DWORD error)
{
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        case ERROR_OPERATION_ABORTED:
            return ECANCELED;
        case ERROR_SEM_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return ENOMEM;
        default:
            return EIO;
    }
}

}  // namespace linnox::serial
