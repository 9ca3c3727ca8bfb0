#pragma once

// The environment and UTC times in tests, alike on POSIX and on Windows
// (where the test programs of the Windows build run under wine).

#include <cstdlib>
#include <ctime>

namespace testsupport {

inline void SetEnv(const char *name, const char *value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char *name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// The time a broken-down UTC time stands for.
inline std::time_t UtcTime(std::tm *utc)
{
#ifdef _WIN32
    return _mkgmtime(utc);
#else
    return ::timegm(utc);
#endif
}

}  // namespace testsupport
