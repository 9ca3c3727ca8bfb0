// The simulated LBT's debug log and Ip messages through a real DPL link on a
// pseudo-terminal, into the recorder, the message filter and the IP clients.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linnox.h"
#include "log_frame.h"
#include "simulator.h"
#include "support/scratch_dir.h"
#include "support/sim_on_port.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// kPort is the port the simulator is attached to, and kFrames is how many log frames it sends and
// the test waits for.
constexpr std::uint8_t kPort = 9;
constexpr int kFrames = 20;

// Shared between the callbacks and the waiting test. Every access holds mutex, and every addition
// notifies changed so the wait can re-check its condition.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> tags;
    std::vector<std::string> payloads;
    std::vector<Bytes> ip2;
    std::vector<Bytes> ip5;
};
Seen gSeen;

// Keeps only interface 1, primitive 1, the kind DeviceFrame builds. The payload follows the
// 12-byte header, and its length is big-endian in bytes 2 and 3.
void OnMessage(int iface, int prim, int tag, std::uint8_t *message)
{
    const std::size_t length = (std::size_t{message[2]} << 8) | message[3];
    std::lock_guard lock(gSeen.mutex);
    if (iface != 1 || prim != 1) return;
    gSeen.tags.push_back(tag);
    gSeen.payloads.emplace_back(message + 12, message + 12 + length);
    gSeen.changed.notify_all();
}

void OnIp2(int length, std::uint8_t *data)
{
    std::lock_guard lock(gSeen.mutex);
    gSeen.ip2.emplace_back(data, data + length);
    gSeen.changed.notify_all();
}

void OnIp5(int length, std::uint8_t *data)
{
    std::lock_guard lock(gSeen.mutex);
    gSeen.ip5.emplace_back(data, data + length);
    gSeen.changed.notify_all();
}

// The frame the simulator sends as its log frame number index, reserved bytes zero.
Bytes DeviceFrame(int index)
{
    const std::string text = "dlog frame " + std::to_string(index);
    return dlogtest::LogFrame(static_cast<std::uint16_t>(index), 0x01, 0x01,
                              Bytes(text.begin(), text.end()));
}

TEST(DlogLive, SimulatorLogAndIpMessagesThroughTheLink)
{
    {
        // gSeen is global, so earlier runs in the same process could have left entries.
        std::lock_guard lock(gSeen.mutex);
        gSeen.tags.clear();
        gSeen.payloads.clear();
        gSeen.ip2.clear();
        gSeen.ip5.clear();
    }
    const testsupport::ScratchDir scratch("dlog-live");
    const std::string dir = scratch.Path().string();
    ASSERT_FALSE(dir.empty());

    lbtsim::Options options;
    options.dlogFrames = kFrames;
    options.dlogIntervalMs = 10;
    options.streamDelayMs = 500;
    // By the expectations below, 0x82 messages reach sub-channel 2 and 0x85 reach sub-channel 5.
    // Two of each are delivered: 0x21 repeats sequence 1 and is dropped, while 0x07 with 0xA7 0x12
    // is a repeat that passes.
    options.ipMessages = {{0x82, {0x01, 0x10, 0x11, 0x12, 0x13}},
                          {0x82, {0x21, 0x00, 0x00, 0x00, 0x00}},  // same sequence: a repeat
                          {0x82, {0x02, 0x20, 0x21, 0x22, 0x23}},
                          {0x85, {0x07, 0x00, 0x00, 0x00, 0x00}},
                          {0x85, {0x07, 0xA7, 0x12, 0x00, 0x01}}};  // repeat, but delivered
    testsupport::SimOnPort sim(options, kPort);
    ASSERT_TRUE(sim.Started()) << sim.Error();

    ASSERT_EQ(Ip_Open(kPort, 2, OnIp2), 1);  // opens the link
    ASSERT_EQ(Ip_Open(kPort, 5, OnIp5), 1);
    const std::string pattern = dir + "/live-%Y%m%d-%H%M%S.log";
    // Period 0 keeps one file for the whole run. The filter opens the recorder on this port, and
    // the callback is registered before the frames arrive.
    ASSERT_EQ(Osmsg_Open(kPort, pattern.c_str(), 0), 1);
    ASSERT_EQ(Osmsg_RegisterAllMsgs(kPort, OnMessage), 1);
    {
        std::unique_lock lock(gSeen.mutex);
        // Waits up to 15 s for all 20 frames and both pairs of Ip messages. On timeout it reports
        // how far the run got rather than hanging.
        const bool all = gSeen.changed.wait_for(lock, 15s, [] {
            return gSeen.tags.size() == kFrames && gSeen.ip2.size() == 2 && gSeen.ip5.size() == 2;
        });
        EXPECT_TRUE(all) << gSeen.tags.size() << " frames, " << gSeen.ip2.size() << " + "
                         << gSeen.ip5.size() << " Ip messages";
    }
    // Closing the filter also closes the recorder it opened, so Dlog_IsOpen must then report 0.
    EXPECT_EQ(Osmsg_Close(kPort), 1);
    EXPECT_EQ(Dlog_IsOpen(kPort), 0);
    EXPECT_EQ(Ip_Close(kPort, 2), 1);
    EXPECT_EQ(Ip_Close(kPort, 5), 1);
    // The link is closed only after both IP clients are closed, and the simulator is finished
    // after that.
    EXPECT_EQ(Dpl_Close(kPort), 1);
    sim.Sim().Finish();

    std::lock_guard lock(gSeen.mutex);
    Bytes expectedFile;
    // Bounded by the number of tags received, so a short run reports mismatches instead of reading
    // past the end.
    for (int i = 0; i < kFrames && i < static_cast<int>(gSeen.tags.size()); ++i) {
        EXPECT_EQ(gSeen.tags[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(gSeen.payloads[static_cast<std::size_t>(i)], "dlog frame " + std::to_string(i));
    }
    // The file must be exactly the 20 device frames back to back. The recorder writes its input
    // unchanged, and period 0 adds no info record.
    for (int i = 0; i < kFrames; ++i) {
        const Bytes f = DeviceFrame(i);
        expectedFile.insert(expectedFile.end(), f.begin(), f.end());
    }
    EXPECT_EQ(gSeen.ip2,
              (std::vector<Bytes>{{0x01, 0x10, 0x11, 0x12, 0x13}, {0x02, 0x20, 0x21, 0x22, 0x23}}));
    EXPECT_EQ(gSeen.ip5,
              (std::vector<Bytes>{{0x07, 0x00, 0x00, 0x00, 0x00}, {0x07, 0xA7, 0x12, 0x00, 0x01}}));

    // Period 0 must have produced exactly one file in the scratch directory.
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const Bytes recorded{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(recorded, expectedFile);
}

}  // namespace
