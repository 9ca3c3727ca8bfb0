// Linnox's tables outlive every exit handler: NeverDestroyed builds its T and
// never runs T's destructor, and has nothing of its own to run at exit.
#include "never_destroyed.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

struct Counted {
    Counted(int &destroyed, int v) : destroyedCount(destroyed), value(v) {}
    ~Counted() { ++destroyedCount; }
    int &destroyedCount;
    int value;
};

static_assert(std::is_trivially_destructible_v<linnox::NeverDestroyed<Counted>>,
              "a static NeverDestroyed must register no destructor at exit");

TEST(NeverDestroyed, BuildsItsObjectAndNeverDestroysIt)
{
    int destroyed = 0;
    {
        linnox::NeverDestroyed<Counted> held(destroyed, 42);
        EXPECT_EQ(held.Get().value, 42);
        held.Get().value = 7;
        EXPECT_EQ(held.Get().value, 7);
    }
    EXPECT_EQ(destroyed, 0);
}

}  // namespace
