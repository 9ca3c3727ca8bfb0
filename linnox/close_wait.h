#pragma once

#include <chrono>

namespace linnox {

// How long Dpl_Close, Dlog_Close and Osmsg_Close wait for a callback of the
// port that is still running before they give up with 0: 51 looks of 100 ms.
// A callback that waits for a lock the closing thread holds would otherwise
// hold the closer for ever.
inline constexpr std::chrono::milliseconds kCloseWait{5100};

}  // namespace linnox
