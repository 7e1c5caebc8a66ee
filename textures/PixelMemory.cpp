#include "PixelBuffer.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KELVORA_EXACT_PIXEL_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVORA_EXACT_PIXEL_ALLOCATIONS 1
#endif
#endif

namespace Textures {

namespace {

// A page touched for the first time costs a fault: some 11 us per 4 KiB page
// in a virtual machine, so 5 ms for a 1024 x 512 picture. Buffers that large
// take whole 2 MiB pages where the system grants them on request (Linux's
// transparent huge pages in their default "madvise" mode): one fault each.
// Under AddressSanitizer they are allocated to the byte instead, so that its
// guard zones still sit right behind every picture.
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(KELVORA_EXACT_PIXEL_ALLOCATIONS)
constexpr bool kHugePages = true;
#else
constexpr bool kHugePages = false;
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller buffers would waste more of their rounded-up page than they save.
constexpr std::size_t kHugePageWorthy = kHugePage / 2;

bool OnHugePages(std::size_t bytes)
{
    return kHugePages && bytes >= kHugePageWorthy;
}

std::size_t RoundedToHugePages(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void* AllocatePixelBytes(std::size_t bytes)
{
    if (!OnHugePages(bytes))
        return ::operator new(bytes);
    const std::size_t size = RoundedToHugePages(bytes);
    void* pixels = std::aligned_alloc(kHugePage, size);
    if (!pixels)
        throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    madvise(pixels, size, MADV_HUGEPAGE);  // refused where there are none: ordinary pages then
#endif
    return pixels;
}

void FreePixelBytes(void* pixels, std::size_t bytes)
{
    if (OnHugePages(bytes))
        std::free(pixels);
    else
        ::operator delete(pixels);
}

}  // namespace Textures
