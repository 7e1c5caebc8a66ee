#include "MemoryReturn.h"

#include <cstdlib>  // and with it the C library's own macros, __GLIBC__ among them

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnFreedMemoryPromptly()
{
#if defined(__GLIBC__)
    // glibc raises its mmap threshold to the size of each large block freed,
    // so that later blocks of that size come from the heap, where a small
    // block allocated after them pins them. A fixed threshold keeps large
    // blocks mapped apart and unmapped when freed; a fixed trim threshold
    // gives the heap's free top back.
    constexpr int kLargeBlockBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
    // The engine's threads in this process would otherwise get up to eight
    // heaps per core, each keeping its own freed memory.
    constexpr int kHeaps = 2;
    mallopt(M_ARENA_MAX, kHeaps);
#endif
}
