/*
 * Checks the programmer's byte codec. Seven data bytes go out as eight wire bytes with bit 7
 * clear, and a 14-byte request block goes out as two such groups. Eight reply bytes decode to a
 * byte, a 16-bit value and a 32-bit value. Results are compared both with literal examples and
 * with the fake device's Encode7 and Decode8, so the codec and the fake must agree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_lbt.h"
#include "prg.h"
#include "prg_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case is checked both ways: data must encode to wire, and wire must decode back to data.
struct GroupCase {
    const char *name;
    Bytes data;
    Bytes wire;
};

TEST(PrgCodec, GroupEncodingMatchesTheProtocolExamples)
{
    const GroupCase cases[] = {
        {"top bit of first byte", {0x80, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x01}},
        {"all ones", Bytes(7, 0xFF), Bytes(8, 0x7F)},
        {"counting", {1, 2, 3, 4, 5, 6, 7}, {0x55, 0x66, 0x78, 0, 0, 0, 0, 0}},
        {"zeros", Bytes(7, 0), Bytes(8, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto wire = prg::EncodeGroup(std::span<const std::uint8_t, 7>(c.data.data(), 7));
        EXPECT_EQ(Bytes(wire.begin(), wire.end()), c.wire);
        auto back = prg::DecodeGroup(std::span<const std::uint8_t, 8>(c.wire.data(), 8));
        EXPECT_EQ(Bytes(back.begin(), back.end()), c.data);
    }
}

TEST(PrgCodec, EveryByteValueRoundTripsInEveryPositionWithBit7Clear)
{
    for (int v = 0; v < 256; ++v) {
        for (std::size_t pos = 0; pos < 7; ++pos) {
            // Every other byte is 0x5A XOR pos, so no filler byte is zero. That gives 256 × 7 =
            // 1792 groups, each checked against the fake's encoder.
            Bytes data(7, std::uint8_t(0x5A ^ pos));
            data[pos] = std::uint8_t(v);
            auto wire = prg::EncodeGroup(std::span<const std::uint8_t, 7>(data.data(), 7));
            for (std::uint8_t w : wire) ASSERT_EQ(w & 0x80, 0);
            EXPECT_EQ(Bytes(wire.begin(), wire.end()), fake::Encode7(data));
            auto back = prg::DecodeGroup(wire);
            ASSERT_EQ(Bytes(back.begin(), back.end()), data) << "value " << v << " at " << pos;
        }
    }
}

// Setting bit 7 on every wire byte must not change the decoded group.
TEST(PrgCodec, DecodingIgnoresBit7OfWireBytes)
{
    const Bytes wire{0x55, 0x66, 0x78, 0, 0, 0, 0, 0};
    Bytes marked = wire;
    for (auto &w : marked) w |= 0x80;
    auto plain = prg::DecodeGroup(std::span<const std::uint8_t, 8>(wire.data(), 8));
    auto withBit7 = prg::DecodeGroup(std::span<const std::uint8_t, 8>(marked.data(), 8));
    EXPECT_EQ(plain, withBit7);
}

TEST(PrgCodec, RequestBlockExample)
{
    prg::PrgRequest request;
    request.size = 0x2000;
    request.buff_addr = 0x4000;
    auto wire = prg::EncodeRequest(request);
    // The two groups carry 14 block bytes. Size 0x2000 and buff_addr 0x4000 make the block 00 20
    // 00 00 40 00 followed by zeros.
    const Bytes expected{0, 0, 0, 0, 0, 0x02, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), expected);
}

TEST(PrgCodec, RequestBlockFieldsAndTruncationTo24Bits)
{
    prg::PrgRequest request;
    request.size = 0xAB123456;  // only 0x123456 is sent
    request.buff_addr = 0xFF654321;
    request.flash_addr = 0x89ABCDEF;
    request.misc = 0x01020304;
    auto wire = prg::EncodeRequest(request);
    Bytes block = fake::Decode8(Bytes(wire.begin(), wire.end()));
    // The block is size (3 bytes), buff_addr (3 bytes), flash_addr (4 bytes) and misc (4 bytes),
    // each high byte first.
    const Bytes expected{0x12, 0x34, 0x56, 0x65, 0x43, 0x21, 0x89,
                         0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(block, expected);
}

TEST(PrgCodec, ReplyBlockDecodesHardwareIdExample)
{
    const Bytes wire{0x02, 0x02, 0x02, 0x02, 0x00, 0x04, 0x00, 0x04};
    // Byte 0 is value8. Bytes 1–2 are value16: 0x0FA0 = 4000. Bytes 3–6 are value32.
    EXPECT_EQ(fake::Decode8(wire), (Bytes{0x00, 0x0F, 0xA0, 0, 0, 0, 0}));
    auto reply = prg::DecodeReply(std::span<const std::uint8_t, 8>(wire.data(), 8));
    EXPECT_EQ(reply.value8, 0);
    EXPECT_EQ(reply.value16, 4000);
    EXPECT_EQ(reply.value32, 0u);

    auto full = fake::Encode7({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    reply = prg::DecodeReply(std::span<const std::uint8_t, 8>(full.data(), 8));
    EXPECT_EQ(reply.value8, 0x11);
    EXPECT_EQ(reply.value16, 0x2233);
    EXPECT_EQ(reply.value32, 0x44556677u);
}

TEST(PrgChecksum, Examples)
{
    const Bytes counting{1, 2, 3};
    const Bytes ones(8192, 0xFF);
    struct Case {
        const char *name;
        const Bytes *data;
        std::uint32_t n;
        std::uint32_t expected;
    } cases[] = {
        {"no bytes", &counting, 0, 0xAAAAAAAA},
        {"01 02 03", &counting, 3, 0xAAAAAAAC},
        {"8192 x FF", &ones, 8192, 0xAAB54AAA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prg_Checksum(c.data->data(), c.n), c.expected);
    }
}

TEST(PrgChecksum, BytesCountAsUnsignedValues)
{
    const Bytes high{0x80, 0x80};
    // As unsigned bytes the sum is 0x100. As signed chars it would be −256.
    EXPECT_EQ(Prg_Checksum(high.data(), 2), 0x100u ^ 0xAAAAAAAAu);
}

}  // namespace
