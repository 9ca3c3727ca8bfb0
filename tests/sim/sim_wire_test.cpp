/*
 * Pins the lbtsim wire format to known values. Group encoding must round-trip both ways and ignore
 * bit 7 on receive. The checksum and the field layout of request and reply blocks are also fixed
 * here.
 */
#include "sim_wire.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct GroupCase {
    const char *name;
    lbtsim::DataGroup data;
    lbtsim::WireGroup wire;
};

TEST(SimWire, GroupEncodingMatchesKnownVectorsBothWays)
{
    const GroupCase cases[] = {
        {"high bit of first byte", {0x80, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x01}},
        {"all ones",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
        {"counting", {1, 2, 3, 4, 5, 6, 7}, {0x55, 0x66, 0x78, 0, 0, 0, 0, 0}},
        {"hardware ID 4000 reply",
         {0x00, 0x0F, 0xA0, 0, 0, 0, 0},
         {0x02, 0x02, 0x02, 0x02, 0x00, 0x04, 0x00, 0x04}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lbtsim::EncodeGroup(c.data), c.wire) << c.name;
        EXPECT_EQ(lbtsim::DecodeGroup(c.wire), c.data) << c.name;
        // Bit 7 of a received wire byte is ignored.
        lbtsim::WireGroup noisy = c.wire;
        for (auto &b : noisy) b |= 0x80;
        EXPECT_EQ(lbtsim::DecodeGroup(noisy), c.data) << c.name;
    }
}

TEST(SimWire, ChecksumKnownValues)
{
    // The vectors show the checksum is the byte sum XORed with 0xAAAAAAAA. With {1,2,3} the sum is
    // 6, giving 0xAAAAAAAC. Eight KiB of 0xFF sums to 0x1FE000, giving 0xAAB54AAA.
    EXPECT_EQ(lbtsim::Checksum({}), 0xAAAAAAAAu);
    EXPECT_EQ(lbtsim::Checksum(Bytes{1, 2, 3}), 0xAAAAAAACu);
    // With 16843010 bytes of 0xFF, the first 16843009 sum to 0xFFFFFFFF. One more byte wraps the
    // sum to 0xFE, and the expected value wraps the same way in unsigned arithmetic.
    EXPECT_EQ(lbtsim::Checksum(Bytes(8192, 0xFF)), 0xAAB54AAAu);
    // The 32-bit sum wraps.
    EXPECT_EQ(lbtsim::Checksum(Bytes(16843010, 0xFF)), (0xFFu * 16843010u) ^ 0xAAAAAAAAu);
}

TEST(SimWire, RequestBlockFieldsAndByteOrder)
{
    const std::uint8_t wire[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x10, 0x00,
                                   0,    0,    0,    0,    0,    0,    0,    0};
    lbtsim::Request r = lbtsim::DecodeRequest(std::span<const std::uint8_t, 16>(wire, 16));
    EXPECT_EQ(r.size, 0x2000u);
    EXPECT_EQ(r.buffAddr, 0x4000u);
    EXPECT_EQ(r.flashAddr, 0u);
    EXPECT_EQ(r.misc, 0u);

    lbtsim::WireGroup reply = lbtsim::EncodeReply({0x11, 0x0FA0, 0xAABBCCDD});
    lbtsim::DataGroup raw = lbtsim::DecodeGroup(reply);
    // The reply packs its first field into one byte, its second into two and its third into four,
    // all big-endian.
    EXPECT_EQ(raw, (lbtsim::DataGroup{0x11, 0x0F, 0xA0, 0xAA, 0xBB, 0xCC, 0xDD}));
}

}  // namespace
