// The window's memory policy: freed large blocks go back to the system.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "MemoryReturn.h"

// A large block freed and then taken again comes from a mapping of its own,
// which is returned when freed; the C library's default would serve it from
// the heap, where any small block allocated after it pins it.
TEST(MemoryReturn, LargeBlocksStayMappedAfterOneIsFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
    ReturnFreedMemoryPromptly();
    constexpr std::size_t kBlock = 4 << 20;
    void* first = std::malloc(kBlock);
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, kBlock);
    std::free(first);
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* second = std::malloc(kBlock);
    ASSERT_NE(second, nullptr);
    std::memset(second, 2, kBlock);
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + kBlock);
    std::free(second);
}
