#pragma once

// Still pictures in the formats a snapshot may be written as besides JPEG,
// each by the library made for it, from the module that holds the animation
// writers (the window never needs them).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AnimationWriter.h"

namespace recording {

enum class StillFormat { Png, WebP };

// Rows of 32-bit words 0xffRRGGBB in the machine's byte order (Qt's RGB32),
// top row first, stride bytes apart, as a PNG of 8-bit RGB (zlib's default
// level, rows filtered by their left neighbour), or a WebP: lossy at quality 1 to 99, lossless at 100. Throws
// EncodeError, also when the module cannot be loaded.
std::vector<std::uint8_t> EncodeStill(StillFormat format, const std::uint8_t* pixels, int width, int height,
                                      std::size_t stride, int quality);

}  // namespace recording
