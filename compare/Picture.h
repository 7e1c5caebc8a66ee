#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace compare {

// Rows of 32-bit words 0xAARRGGBB in the machine's byte order (Qt's RGB32
// and ARGB32), top row first, with no gap between rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    const std::uint32_t* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
    std::uint32_t* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
};

}  // namespace compare
