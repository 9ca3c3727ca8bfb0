#pragma once

// A DPL link on a pseudo-terminal with the scripted peer on the other side.
// Every test gets a port of its own, so tests stay independent also when one
// process runs them all (the link table and its threads live for the
// process).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "dpl_peer.h"
#include "linnox.h"
#include "support/pty_pair.h"

namespace dpltest {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testsupport::DplPeer;

inline Bytes Pattern(std::size_t n, std::uint8_t seed = 1)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

inline std::uint8_t NextPort()
{
    static std::uint8_t next = 1;
    EXPECT_LE(next, 32) << "more tests than ports in one process";
    return next++;
}

inline Dpl_Stats Stats(std::uint8_t port)
{
    Dpl_Stats s{};
    EXPECT_EQ(Dpl_GetStats(port, &s), 1);
    return s;
}

// Frames as the peer saw them, with repeats of the same frame in a row
// merged: on a loaded machine an ACK may miss the ACK wait and the sender
// then rightly repeats its frame.
inline std::vector<DplPeer::Frame> Distinct(const std::vector<DplPeer::Frame> &frames)
{
    std::vector<DplPeer::Frame> out;
    for (const auto &f : frames)
        if (out.empty() || !(out.back() == f)) out.push_back(f);
    return out;
}

inline std::vector<DplPeer::Frame> FramesOf(std::uint8_t type, const Bytes &message)
{
    std::vector<DplPeer::Frame> out;
    for (const Bytes &f : DplPeer::Encode(type, message))
        out.push_back({f[0], f[1], Bytes(f.begin() + 2, f.end() - 2)});
    return out;
}

class LinkTest : public ::testing::Test {
   protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty_.ok());
        pty_.mapTo(port_);
    }
    void TearDown() override
    {
        if (Dpl_IsOpen(port_)) {
            Com_SetReadTimeout(port_, 100);
            Dpl_Close(port_);
        }
    }

    // Opens the link; fastReads shortens the port's read time-out so that
    // closing is quick.
    void Open(bool fastReads = true)
    {
        ASSERT_EQ(Dpl_Open(port_, 115200), 1);
        if (fastReads) {
            ASSERT_EQ(Com_SetReadTimeout(port_, 100), 1);
        }
    }

    // Sends a message from the peer and expects every frame acknowledged.
    void PeerSends(std::uint8_t type, const Bytes &message)
    {
        EXPECT_EQ(peer_.SendMessage(type, message), dpl::FrameCount(message.size()));
    }

    // True when Linnox acknowledges a frame of this type. A damaged frame
    // sent right behind it is answered with NAK, which marks the end of the
    // answer without waiting on a clock.
    bool Answered(std::uint8_t type, const Bytes &payload = {0x33})
    {
        const std::size_t acks = peer_.acks(), naks = peer_.naks();
        Bytes bytes = DplPeer::Encode(type, payload).at(0);
        const Bytes damaged{0x05, 0x01, 0x00, 0xFF, 0x03};
        bytes.insert(bytes.end(), damaged.begin(), damaged.end());
        EXPECT_TRUE(peer_.Write(bytes));
        EXPECT_TRUE(peer_.WaitNaks(naks + 1, 3000ms));
        return peer_.acks() > acks;
    }

    std::uint8_t port_ = NextPort();
    testsupport::PtyPair pty_;
    DplPeer peer_{pty_.master()};
};

}  // namespace dpltest
