// The Vardell and Tessaro frame builders.
#include <gtest/gtest.h>

#include <vector>

#include "linnox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A log message whose length field reads as payload in the given byte order.
Bytes Message(std::size_t header, std::size_t payload, bool bigEndian, std::size_t fieldValue)
{
    // Bytes numbered from 0x40 let the copy check catch shifted or dropped bytes.
    Bytes m(header + payload);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(0x40 + i);
    // Bytes 2 and 3 carry the length field: fieldValue 0x0102 big-endian gives 0x01, 0x02, and
    // little-endian gives 0x02, 0x01.
    m[2] = static_cast<std::uint8_t>(bigEndian ? fieldValue >> 8 : fieldValue & 0xFF);
    m[3] = static_cast<std::uint8_t>(bigEndian ? fieldValue & 0xFF : fieldValue >> 8);
    return m;
}

struct BuildCase {
    bool vardell;
    std::size_t payload;
    // Expected result of the builder: the full padded frame size, or 0 when it must refuse.
    std::size_t frameLength;  // 0: refused
};

class FrameBuilder : public ::testing::TestWithParam<BuildCase> {};

TEST_P(FrameBuilder, LayoutLengthAndPadding)
{
    const BuildCase c = GetParam();
    // Vardell's header is 12 bytes with a little-endian length field; Tessaro's is 10 bytes with a
    // big-endian field.
    const std::size_t header = c.vardell ? 12 : 10;
    const Bytes message =
        Message(header, std::min<std::size_t>(c.payload, 2049), !c.vardell, c.payload);
    Bytes out(2200, 0xCC);  // marker bytes show writes past the frame
    const std::uint16_t tag = 0xA1B2;
    const std::uint16_t n = c.vardell ? Dlog_CreateVardellMsg(tag, message.data(), out.data())
                                      : Dlog_CreateTessaroMsg(tag, message.data(), out.data());
    ASSERT_EQ(n, c.frameLength);
    if (n == 0) {
        // A refused message must leave the output buffer untouched.
        EXPECT_EQ(out, Bytes(2200, 0xCC));
        return;
    }
    // The frame is 6 sync and tag bytes plus header and payload, padded with 0xFF to a multiple of
    // 6: Vardell with 1 byte gives 19, padded to 24; Tessaro with 2048 gives exactly 2064.
    EXPECT_EQ(n % 6, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    // The tag is stored low byte first for Vardell and high byte first for Tessaro.
    EXPECT_EQ(out[4], c.vardell ? 0xB2 : 0xA1);
    EXPECT_EQ(out[5], c.vardell ? 0xA1 : 0xB2);
    const std::size_t copied = header + c.payload;
    EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 6 + static_cast<long>(copied)), message);
    EXPECT_EQ(Bytes(out.begin() + 6 + static_cast<long>(copied), out.begin() + n),
              Bytes(n - 6 - copied, 0xFF));
    // The byte just past the frame still holds the marker, so nothing was written beyond n.
    EXPECT_EQ(out[n], 0xCC);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameBuilder,
                         ::testing::Values(BuildCase{true, 0, 18}, BuildCase{false, 0, 18},
                                           BuildCase{true, 1, 24}, BuildCase{false, 2, 18},
                                           BuildCase{false, 3, 24}, BuildCase{true, 6, 24},
                                           BuildCase{true, 2048, 2070},
                                           BuildCase{false, 2048, 2064}, BuildCase{true, 2049, 0},
                                           BuildCase{false, 2049, 0}, BuildCase{true, 0xFFFF, 0}));

TEST(FrameBuilderLengthField, EachLayoutReadsItsOwnByteOrder)
{
    // Bytes 2 and 3 = 0x00 0x09: Vardell reads 0x0900 (too long), Tessaro 9.
    Bytes message(20, 0);
    message[3] = 0x09;
    Bytes out(2200);
    EXPECT_EQ(Dlog_CreateVardellMsg(0, message.data(), out.data()), 0);
    // Tessaro's 6 + 10 + 9 = 25 bytes are padded to 30.
    EXPECT_EQ(Dlog_CreateTessaroMsg(0, message.data(), out.data()), 30);
}

}  // namespace
