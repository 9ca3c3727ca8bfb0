#pragma once

// What one opening of a port holds: the device and the means to wake a wait
// on it, which differ by platform.
#ifdef _WIN32
#include "serial/open_device_win32.h"
#else
#include "serial/open_device_posix.h"
#endif
