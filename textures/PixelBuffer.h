#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Textures {

using Bytes = std::span<const std::uint8_t>;

// OpenGL's values, spelled out so that decoders need no GL header.
inline constexpr unsigned kFormatRgb = 0x1907;   // GL_RGB
inline constexpr unsigned kFormatRgba = 0x1908;  // GL_RGBA

// Fuzzers and tests set this to a byte value to have every new pixel buffer
// filled with it, so that a byte a decoder leaves unwritten shows up as a
// difference between two fills. -1, the default, leaves buffers as they come.
inline int gFreshPixelFill = -1;

// Storage for pixel bytes; large pictures are placed so that they fault in
// few pages. Freed with the size they were allocated with.
void* AllocatePixelBytes(std::size_t bytes);
void FreePixelBytes(void* pixels, std::size_t bytes);

// Allocates without filling with zeros: every decoder writes each byte it
// hands out, so zeroing first would only cost a pass over the image.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    T* allocate(std::size_t n)
    {
        T* p = static_cast<T*>(AllocatePixelBytes(n * sizeof(T)));
        if (gFreshPixelFill >= 0)
            std::memset(static_cast<void*>(p), gFreshPixelFill, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) { FreePixelBytes(p, n * sizeof(T)); }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(place)) U;
        else
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

using PixelBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// What a reader hands to UploadTexture: bottom row first, rows starting on
// 4-byte boundaries (OpenGL's default unpack alignment).
struct PixelBuffer {
    int width = 0;
    int height = 0;
    unsigned format = kFormatRgb;
    PixelBytes pixels;
};

// Bytes of one row as OpenGL reads it with the default unpack alignment of 4.
constexpr std::size_t AlignedRowBytes(std::size_t width, std::size_t bytesPerPixel)
{
    return (width * bytesPerPixel + 3) & ~std::size_t{3};
}

}  // namespace Textures
