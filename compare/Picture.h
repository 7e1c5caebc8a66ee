#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PixelBuffer.h"

namespace compare {

// Words left as they come: every picture's are written whole before they
// are read, and zeroing hundreds of megabytes first costs a tenth of a second.
using PixelWords = std::vector<std::uint32_t, Textures::UninitializedAllocator<std::uint32_t>>;

// Rows of 32-bit words 0xAARRGGBB in the machine's byte order (Qt's RGB32
// and ARGB32), top row first, with no gap between rows.
struct Picture {
    int width = 0;
    int height = 0;
    PixelWords pixels;

    const std::uint32_t* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
    std::uint32_t* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
};

}  // namespace compare
