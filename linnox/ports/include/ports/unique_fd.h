#pragma once

#include <unistd.h>

#include <utility>

namespace linnox::ports {

// Owns one file descriptor; -1 means none.
class UniqueFd {
   public:
    constexpr UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the descriptor (if any); the result of close(), or 0 when none was held.
    int reset()
    {
        int result = 0;
        if (fd_ >= 0) result = ::close(std::exchange(fd_, -1));
        return result;
    }

   private:
    int fd_ = -1;
};

}  // namespace linnox::ports
