/*
 * Checks the 256-byte info block that InfoBlock_BuildAt and InfoBlock_Build write, that
 * InfoBlock_IsValid accepts and that InfoBlock_Seal re-sums. The fixture sets TZ to UTC around
 * each test so the 24-character date text can be predicted. Its helpers read the date field and
 * compare the stored 16-bit sum in bytes 254 and 255 with one recomputed from bytes 0 to 253. Each
 * test builds a block, then either inspects its bytes or alters and reseals it.
 */
#include "info_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include "support/test_env.h"

namespace {

class InfoBlock : public ::testing::Test {
   protected:
    void SetUp() override
    {
        // Records whether TZ was set and what it held, so TearDown can restore or remove it rather
        // than leave UTC for the tests that follow.
        const char *tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz) oldTz_ = tz;
        testsupport::SetEnv("TZ", "UTC");
        // tzset makes the C library read TZ again; without it, local-time conversion could keep
        // using the previous zone.
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_)
            testsupport::SetEnv("TZ", oldTz_.c_str());
        else
            testsupport::UnsetEnv("TZ");
        tzset();
    }
    static std::time_t Utc(int y, int mo, int d, int h, int mi, int s)
    {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so Utc(2023, 1, 2, ...) stores tm_year
        // 123 and tm_mon 0.
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        return testsupport::UtcTime(&t);
    }
    static std::string Date(const std::uint8_t *block)
    {
        // Reads exactly 24 bytes with no terminator, the length of text such as "Mon Jan 02
        // 09:05:07 2023".
        return std::string(reinterpret_cast<const char *>(block + kInfoDateOffset), 24);
    }
    static std::uint16_t StoredSum(const std::uint8_t *b)
    {
        // The sum is stored little-endian: 0x34 at byte 254 and 0x12 at byte 255 read as 0x1234.
        return std::uint16_t(b[254] | b[255] << 8);
    }
    static std::uint16_t ExpectedSum(const std::uint8_t *b)
    {
        unsigned sum = 0;
        for (int i = 0; i < 254; ++i) sum += b[i];
        // Only the low 16 bits of the byte sum are kept before the XOR, so a sum above 0xFFFF is
        // compared in its wrapped form.
        return std::uint16_t((sum & 0xFFFF) ^ 0xAAAA);
    }

   private:
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(InfoBlock, BuildFillsSignatureVersionDateAndChecksum)
{
    std::array<std::uint8_t, 260> block;
    // Filling the buffer with 0xEE first shows which bytes Build writes: the zeros from byte 35
    // must come from Build, and bytes from 256 on must still hold 0xEE.
    block.fill(0xEE);
    InfoBlock_BuildAt(block.data(), Utc(2023, 1, 2, 9, 5, 7));
    const std::uint8_t signature[] = {0x49, 0x4E, 0x46, 0x4F, 0x00, 0xE3, 0xE4, 0xEC, 0xE5};
    EXPECT_EQ(std::memcmp(block.data(), signature, 9), 0);
    EXPECT_EQ(block[9], 4);
    EXPECT_EQ(block[10], 2);
    EXPECT_EQ(Date(block.data()), "Mon Jan 02 09:05:07 2023");
    for (std::size_t i = 35; i < 254; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(StoredSum(block.data()), ExpectedSum(block.data()));
    EXPECT_EQ(InfoBlock_IsValid(block.data()), 1);
    for (std::size_t i = 256; i < block.size(); ++i) EXPECT_EQ(block[i], 0xEE) << "past the end";
}

TEST_F(InfoBlock, DateFormatsAcrossTheCalendar)
{
    struct Case {
        std::time_t when;
        const char *text;
    } cases[] = {
        {Utc(2026, 12, 16, 23, 59, 59), "Wed Dec 16 23:59:59 2026"},
        {Utc(2024, 2, 29, 0, 0, 0), "Thu Feb 29 00:00:00 2024"},
        {Utc(1999, 7, 4, 12, 30, 1), "Sun Jul 04 12:30:01 1999"},
    };
    for (const auto &c : cases) {
        std::array<std::uint8_t, kInfoBlockSize> block{};
        InfoBlock_BuildAt(block.data(), c.when);
        EXPECT_EQ(Date(block.data()), c.text);
    }
}

TEST_F(InfoBlock, BuildUsesLocalTimeNow)
{
    testsupport::SetEnv("TZ", "XST-05:30");  // 5 h 30 min east of UTC
    tzset();
    std::array<std::uint8_t, kInfoBlockSize> block{};
    const std::time_t before = std::time(nullptr);
    InfoBlock_Build(block.data());
    const std::time_t after = std::time(nullptr);
    std::array<std::uint8_t, kInfoBlockSize> a{}, b{};
    InfoBlock_BuildAt(a.data(), before);
    InfoBlock_BuildAt(b.data(), after);
    const std::string date = Date(block.data());
    EXPECT_TRUE(date == Date(a.data()) || date == Date(b.data())) << date;
    // The time is shown in the local zone.
    InfoBlock_BuildAt(a.data(), Utc(2023, 1, 2, 9, 5, 7));
    // 09:05:07 UTC plus 5 h 30 min gives 14:35:07.
    EXPECT_EQ(Date(a.data()), "Mon Jan 02 14:35:07 2023");
}

TEST_F(InfoBlock, SealRepairsTheChecksumAfterAnyChange)
{
    std::array<std::uint8_t, kInfoBlockSize> block{};
    InfoBlock_BuildAt(block.data(), Utc(2023, 1, 2, 9, 5, 7));
    for (std::size_t i : {0u, 4u, 35u, 128u, 200u, 253u}) {
        auto copy = block;
        // Flipping the lowest bit changes the byte sum by one, so at each of these offsets the
        // stored sum stops matching until Seal recomputes it.
        copy[i] ^= 0x01;
        EXPECT_NE(StoredSum(copy.data()), ExpectedSum(copy.data())) << i;
        EXPECT_EQ(InfoBlock_IsValid(copy.data()), 0) << i;
        InfoBlock_Seal(copy.data());
        EXPECT_EQ(StoredSum(copy.data()), ExpectedSum(copy.data())) << i;
    }
    // A sum large enough to wrap 16 bits.
    std::memset(block.data() + kInfoCodeVersionOffset, 0xFF, 120);
    InfoBlock_Seal(block.data());
    EXPECT_EQ(StoredSum(block.data()), ExpectedSum(block.data()));
    EXPECT_EQ(InfoBlock_IsValid(block.data()), 1);
}

}  // namespace
