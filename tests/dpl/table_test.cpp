#include <gtest/gtest.h>

#include "linnox_init.h"

namespace {

// The library's constructor has already built the table; a second call
// changes nothing and says so.
TEST(DplLinkTable, InitialisesOnce)
{
    EXPECT_EQ(linnox::Dpl_InitLinkTable(), 0);
}

}  // namespace
