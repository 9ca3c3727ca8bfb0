#pragma once

// A pseudo-terminal pair for tests: the test holds the master side and maps
// the slave to a Linnox port number through LINNOX_COM<n>.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class PtyPair {
   public:
    PtyPair()
    {
        int slave = -1;
        char name[256] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            slavePath_ = name;
            // Keep a slave descriptor open so the master never sees a hang-up
            // between the port's closing and reopening.
            keepSlave_ = slave;
            struct termios t {};
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        if (keepSlave_ >= 0) close(keepSlave_);
        if (master_ >= 0) close(master_);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

    // Points LINNOX_COM<port> at the slave.
    void mapTo(int port) const
    {
        setenv(("LINNOX_COM" + std::to_string(port)).c_str(), slavePath_.c_str(), 1);
    }

    // Lets the port be the only holder of the slave (to test hang-ups).
    void dropSlaveKeeper()
    {
        if (keepSlave_ >= 0) close(keepSlave_);
        keepSlave_ = -1;
    }

    bool writeAll(const std::vector<std::uint8_t> &bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{master_, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0) return false;
            }
        }
        return true;
    }

    // Reads until count bytes arrived or timeoutMs passed.
    std::vector<std::uint8_t> read(std::size_t count, int timeoutMs) const
    {
        std::vector<std::uint8_t> out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            std::uint8_t buf[4096];
            std::size_t want = std::min(sizeof buf, count - out.size());
            ssize_t n = ::read(master_, buf, want);
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        return out;
    }

   private:
    int master_ = -1;
    int keepSlave_ = -1;
    std::string slavePath_;
};

}  // namespace testsupport
