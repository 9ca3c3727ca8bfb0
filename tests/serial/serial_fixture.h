#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "linnox.h"
#include "support/pty_pair.h"

namespace serialtest {

// A port opened on the slave of a fresh pseudo-terminal pair and closed again
// at the end of the test.
class PortOnPty : public ::testing::Test {
   protected:
    static constexpr std::uint8_t kPort = 11;

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        pty.mapTo(kPort);
        ASSERT_EQ(Com_Open(kPort, 115200), 1);
    }
    void TearDown() override { Com_Close(kPort); }

    testsupport::PtyPair pty;
};

template <typename F>
long long MillisecondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace serialtest
