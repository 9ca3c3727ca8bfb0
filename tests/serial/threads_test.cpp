// Calls from several threads at once: purge and close ending a blocked read,
// writers that must not interleave, and a mixed load for the race detector.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "serial_fixture.h"

namespace {

using serialtest::MillisecondsOf;
using serialtest::PortOnPty;

class SerialThreads : public PortOnPty {};

// A read that would wait for ever (all limits 0) on a silent line.
std::future<int> BlockedRead(std::uint8_t port)
{
    return std::async(std::launch::async, [port] {
        uint8_t buffer[8];
        return Com_Read(port, 8, buffer);
    });
}

TEST_F(SerialThreads, PurgeEndsABlockedReadAndThePortStaysOpen)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 0), 1);
    auto read = BlockedRead(kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // A purge ends only a read already waiting: on a busy machine the reader
    // may start late, so purge again until it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        EXPECT_NE(Com_PurgeRead(kPort), 0);
    } while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
             std::chrono::steady_clock::now() < deadline);
    if (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        Com_Close(kPort);  // so that the future's destructor does not wait for ever
        FAIL() << "the purge did not end the blocked read";
    }
    EXPECT_EQ(read.get(), 0);

    ASSERT_TRUE(pty.writeAll({5, 6}));
    uint8_t two[2] = {};
    EXPECT_EQ(Com_Read(kPort, 2, two), 1);
    EXPECT_EQ(two[1], 6);
}

TEST_F(SerialThreads, CloseEndsABlockedRead)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 0), 1);
    auto read = BlockedRead(kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long long ms = MillisecondsOf([] { EXPECT_NE(Com_Close(kPort), 0); });
    EXPECT_LT(ms, 3000);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(read.get(), 0);
    EXPECT_EQ(Com_Open(kPort, 115200), 1) << "the port can be opened again";
}

// A read waiting for ever holds the port; a second opening is refused at once
// instead of waiting for that read to end.
TEST_F(SerialThreads, OpeningAPortWithAReadInProgressIsRefusedAtOnce)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 0), 1);
    auto read = BlockedRead(kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto opening = std::async(std::launch::async, [] { return Com_Open(kPort, 9600); });
    if (opening.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        Com_Close(kPort);  // ends the read, so that both futures can end
        FAIL() << "the second opening waited for the read";
    }
    EXPECT_EQ(opening.get(), 0);
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the first opening's read goes on";
    EXPECT_NE(Com_Close(kPort), 0);
    EXPECT_EQ(read.get(), 0);
}

// Each writer sends blocks of its own byte; the far side reads slowly so that
// the device fills and writes go out in pieces. Every block must arrive whole.
// A fast line, since each write lasts as long as its bytes take on the line.
TEST_F(SerialThreads, ConcurrentWritesNeverInterleave)
{
    Com_Close(kPort);
    ASSERT_EQ(Com_Open(kPort, 4000000), 1);
    constexpr std::size_t kBlock = 3000;
    constexpr int kBlocksPerWriter = 30;
    const uint8_t ids[] = {'A', 'B', 'C'};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (uint8_t id : ids) {
        writers.emplace_back([id, &failures] {
            std::vector<uint8_t> block(kBlock, id);
            for (int i = 0; i < kBlocksPerWriter; ++i) {
                if (Com_Write(kPort, kBlock, block.data()) != 1) ++failures;
            }
        });
    }
    std::vector<uint8_t> received;
    const std::size_t total = kBlock * kBlocksPerWriter * std::size(ids);
    while (received.size() < total) {
        auto piece = pty.read(std::min<std::size_t>(777, total - received.size()), 3000);
        if (piece.empty()) break;
        received.insert(received.end(), piece.begin(), piece.end());
    }
    for (auto &w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(received.size(), total);
    for (std::size_t at = 0; at < total; at += kBlock) {
        for (std::size_t i = 1; i < kBlock; ++i) {
            ASSERT_EQ(received[at + i], received[at]) << "block at " << at << " broken at " << i;
        }
    }
}

// Everything the link engine does at once: a receive thread reading byte by
// byte, a sender, and purge, DTR and time-out changes from a third thread.
TEST_F(SerialThreads, MixedCallsFromSeveralThreadsStayConsistent)
{
    ASSERT_EQ(Com_SetReadTimeout(kPort, 20), 1);
    std::atomic<bool> stop{false};
    std::atomic<long> bytesRead{0};
    std::thread receiver([&] {
        while (!stop) {
            uint8_t byte;
            if (Com_Read(kPort, 1, &byte) == 1) ++bytesRead;
        }
    });
    std::thread sender([&] {
        const uint8_t frame[16] = {0x7E, 1, 2, 3};
        while (!stop) {
            Com_Write(kPort, sizeof frame, frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread controller([&] {
        for (int i = 0; !stop; ++i) {
            Com_PurgeRead(kPort);
            Com_SetDtr(kPort, i & 1);
            int state;
            Com_GetCts(kPort, &state);
            Com_SetReadTimeout(kPort, 10 + i % 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < end) {
        pty.writeAll(std::vector<uint8_t>(64, 0x11));
        pty.read(4096, 5);
    }
    stop = true;
    receiver.join();
    sender.join();
    controller.join();
    EXPECT_GT(bytesRead.load(), 0);
}

}  // namespace
