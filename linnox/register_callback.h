#pragma once

#include <atomic>

namespace linnox {

// Every registration of Linnox behaves alike: a callback is stored only when
// none is registered (a second is refused: 0), and null clears (1). The
// exchange keeps two concurrent registrations from both succeeding.
template <typename Callback>
int RegisterCallbackOnce(std::atomic<Callback> &slot, Callback callback)
{
    if (callback == nullptr) {
        slot.store(nullptr);
        return 1;
    }
    Callback expected = nullptr;
    return slot.compare_exchange_strong(expected, callback) ? 1 : 0;
}

}  // namespace linnox
