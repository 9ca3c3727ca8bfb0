#pragma once

#include <windows.h>

#include <utility>

namespace linnox::serial {

// Owns one Win32 handle; both null and INVALID_HANDLE_VALUE mean none.
class UniqueHandle {
   public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle &&other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

    // Closes the handle (if any): CloseHandle's success, or true when none was held.
    bool reset()
    {
        const HANDLE h = std::exchange(h_, nullptr);
        return h == nullptr || h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
    }

   private:
    HANDLE h_ = nullptr;
};

}  // namespace linnox::serial
