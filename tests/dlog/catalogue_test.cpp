// Shape of the message name catalogue.
#include "catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using linnox::catalogue::FindInterface;
using linnox::catalogue::FindPrimitive;
using linnox::catalogue::kInterfaceCount;
using linnox::catalogue::kInterfaces;

// Primitive counts in interface-id order, as published with the interface list.
constexpr std::uint32_t kCounts[kInterfaceCount] = {
    68,  0,  0,  0, 19, 11, 5, 35, 3,  33, 3,  28, 0,  4, 2, 5,  3, 5,  0,  0, 54, 2,  2,  3,
    3,   6,  10, 8, 0,  0,  2, 6,  1,  22, 0,  65, 13, 0, 0, 5,  1, 1,  13, 8, 0,  2,  3,  6,
    208, 85, 2,  1, 4,  1,  2, 1,  1,  0,  6,  1,  2,  1, 0, 1,  8, 9,  3,  3, 7,  0,  3,  0,
    9,   7,  6,  2, 4,  2,  0, 4,  5,  5,  13, 2,  2,  5, 6, 17, 9, 20, 9,  7, 6,  3,  0,  3,
    25,  19, 3,  1, 10, 2,  3, 1,  7,  6,  1,  1,  4,  2, 0, 0,  0, 0,  0,  0, 17, 0,  27, 10,
    7,   0,  0,  0, 0,  0,  0, 0,  0,  0,  0,  0,  3,  0, 0, 0,  0, 0,  0,  0, 51, 23, 0,  0,
    186, 79, 0,  0, 15, 0,  0, 0,  98, 0,  0,  0,  65, 6, 0, 0,  0, 2,  3,  3, 1,  6,  0,  18,
    74,  6,  1,  2, 1,  0,  5, 1,  2,  0,  1,  1,  27, 5, 1, 0,  1, 5,  8,  0, 0,  1};

// Checks every interface's count against the table, that primitives is null exactly when the count
// is zero, and that no name is empty; the totals are then cross-checked.
TEST(Catalogue, CountsPerInterfaceAndTotals)
{
    std::uint32_t total = 0;
    int withPrimitives = 0;
    std::uint32_t largest = 0;
    for (int i = 0; i < kInterfaceCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kInterfaces[i].primitiveCount, kCounts[i]);
        // An interface without primitives must have no array, and one with primitives must have an
        // array.
        EXPECT_EQ(kInterfaces[i].primitives == nullptr, kInterfaces[i].primitiveCount == 0);
        total += kInterfaces[i].primitiveCount;
        withPrimitives += kInterfaces[i].primitiveCount != 0;
        largest = std::max(largest, kInterfaces[i].primitiveCount);
        for (std::uint32_t k = 0; k < kInterfaces[i].primitiveCount; ++k) {
            EXPECT_GT(std::strlen(kInterfaces[i].primitives[k]), 0u);
        }
    }
    EXPECT_EQ(total, 1802u);
    // Counts interfaces with at least one primitive; 208 is the count at index 48, whose last slot
    // 207 is checked by name below.
    EXPECT_EQ(withPrimitives, 128);
    EXPECT_EQ(largest, 208u);
}

TEST(Catalogue, NamesAreUniqueExceptTheKnownRepeats)
{
    std::multiset<std::string> interfaces;
    for (const auto &row : kInterfaces) interfaces.insert(row.name);
    // The multiset keeps repeats, so this counts how often the placeholder interface name occurs.
    EXPECT_EQ(interfaces.count("NOT_USED_INTER"), 38u);
    for (const auto &name : interfaces) {
        if (name == "NOT_USED_INTER") continue;
        EXPECT_EQ(interfaces.count(name), 1u) << name;
    }
    for (int i = 0; i < kInterfaceCount; ++i) {
        std::multiset<std::string> names(kInterfaces[i].primitives,
                                         kInterfaces[i].primitives + kInterfaces[i].primitiveCount);
        for (const auto &name : names) {
            // These two placeholder names may repeat inside an interface; every other primitive
            // name must be unique in its interface.
            if (name == "UNDEFINED_SIM_PRIMITIVE" || name == "UNDEFINED_LOGGER_PRIMITIVE") continue;
            EXPECT_EQ(names.count(name), 1u) << kInterfaces[i].name << " " << name;
        }
    }
    // The logger placeholder occurs at index 0 and again at 63 of interface 156, and lookup is
    // expected to give 0; index 64 holds a real name after it.
    EXPECT_EQ(FindPrimitive(156, "UNDEFINED_LOGGER_PRIMITIVE"), 0);
    EXPECT_STREQ(kInterfaces[156].primitives[63], "UNDEFINED_LOGGER_PRIMITIVE");
    EXPECT_STREQ(kInterfaces[156].primitives[64], "DLOG_INIT_DSC_ADDR_PID");
}

// One expected name: interface index, primitive index within it, exact text.
struct Entry {
    int iface;
    int prim;
    const char *name;
};

class CatalogueEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(CatalogueEntry, NameAtIdByteForByte)
{
    const Entry e = GetParam();
    // Stops this case before the indexing below when the primitive index is past the interface's
    // count.
    ASSERT_LT(static_cast<std::uint32_t>(e.prim), kInterfaces[e.iface].primitiveCount);
    EXPECT_STREQ(kInterfaces[e.iface].primitives[e.prim], e.name);
}

// The names are compared verbatim, including hyphens, mixed case, commas and runs of spaces inside
// a single entry; hex indices mark places where hex-style names change.
INSTANTIATE_TEST_SUITE_P(
    Runs, CatalogueEntry,
    ::testing::Values(
        Entry{47, 5, "OSLOG_DLOG_INFO_IND_PID"}, Entry{48, 0x1f, "Empty_id_1f"},
        Entry{48, 0x20, "TIMER_PRIM_IDS_CC_T301-0"}, Entry{48, 0x2f, "TIMER_PRIM_IDS_CC_T301-f"},
        Entry{48, 0xce, "TIMER_PRIM_IDS_CC_SPLITMPTY-e"},
        Entry{48, 207, "TIMER_PRIM_IDS_CC_DUMMY-df"}, Entry{145, 10, "EMPTY_PRIMITIVE_ID_a"},
        Entry{145, 16, "EMPTY_PRIMITIVE_ID_10"}, Entry{145, 0x1c, "EMPTY_PRIMITIVE_ID_1c"},
        Entry{145, 0x2b, "Empty_primitive_id_2b"}, Entry{9, 23, "TPIPH_OBSOLETE_PID_3"},
        Entry{9, 26, "TPIPH_OBSOLETE_PID_6"}, Entry{152, 2, "UNDEFINED_SIM_PRIMITIVE"},
        Entry{152, 4, "UNDEFINED_SIM_PRIMITIVE"}, Entry{152, 6, "SIM_DEACTIVATE_REQ_PID"},
        Entry{152, 96, "CKMSIM_CARD_INSERTED_IND_PID"},
        Entry{24, 0, "CMMM_DATA_REQ_PID, MMCM_DATA_REQ_ID"},
        Entry{76, 0, "MNMM_ACTIVATE_REQ_PID,   MNMM_REG_REQ_ID"},
        Entry{144, 7, "MMILOC_FEATURE_INITIALIZE_IND_ID,  MMILOC_MASTER_CLEAR_IND_ID"},
        Entry{189, 0, "L1_ATC_SV_BEAM_COORDS_IND_PID"}));

TEST(Catalogue, TrailingSpaceIsPartOfTheName)
{
    const int iface = FindInterface("MMI_INTER");
    ASSERT_EQ(iface, 144);
    // Lookup compares exact bytes, so the stored trailing space must be part of the query.
    const int prim = FindPrimitive(iface, "MMITNO_PB_READ_REQ_ID ");
    ASSERT_GE(prim, 0);
    // Without the space the name is not found; lookup does not trim.
    EXPECT_EQ(FindPrimitive(iface, "MMITNO_PB_READ_REQ_ID"), -1);
}

TEST(Catalogue, LookUpByExactName)
{
    // The placeholder name repeats 38 times, and lookup is expected to give index 94.
    EXPECT_EQ(FindInterface("NOT_USED_INTER"), 94);
    EXPECT_EQ(FindInterface("OS_DLOG_INTER"), 47);
    // Matching is case-sensitive and whole-name: lowercase and prefixes both give -1.
    EXPECT_EQ(FindInterface("os_dlog_inter"), -1);
    EXPECT_EQ(FindInterface("OS_DLOG"), -1);
    EXPECT_EQ(FindInterface("L1_ATC_INTER"), 189);
    EXPECT_EQ(FindInterface("ATC_(MMI)CC_INTER"), 81);
    // An interface name passed as a primitive name does not match.
    EXPECT_EQ(FindPrimitive(173, "DLOG_DPL_INTER"), -1);
    // 190 is past 189, the highest interface id looked up here, and is expected to give -1.
    EXPECT_EQ(FindPrimitive(190, "x"), -1);
}

}  // namespace
