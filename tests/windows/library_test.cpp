// linnox.dll loaded at run time, as a program without its import library
// would: it stays loaded after FreeLibrary, since link threads it started
// would otherwise run code that is gone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace {

TEST(LinnoxLibrary, StaysLoadedAfterFreeLibrary)
{
    ASSERT_EQ(GetModuleHandleA("linnox.dll"), nullptr) << "this test must not link linnox.dll";
    HMODULE library = LoadLibraryA("linnox.dll");
    ASSERT_NE(library, nullptr);
    using GetVer = void (*)(std::uint16_t *, std::uint16_t *);
    auto getVer = reinterpret_cast<GetVer>(
        reinterpret_cast<void *>(GetProcAddress(library, "Linnox_GetVer")));
    ASSERT_NE(getVer, nullptr);
    std::uint16_t version = 0, revision = 0;
    getVer(&version, &revision);
    EXPECT_EQ(version, 2);
    FreeLibrary(library);
    EXPECT_EQ(GetModuleHandleA("linnox.dll"), library);
}

}  // namespace
