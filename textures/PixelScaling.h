#pragma once

// Rescaling a pixel buffer to the power-of-two size that GLU gives textures,
// done here because GLU's own rescale loses rows (Mesa's GLU leaves the last
// row zero when only the width changes) and is slow.

#include "PixelBuffer.h"

namespace Textures {

// GLU's rounding of a texture side: to the power of two whose binary
// leading digits are nearest (982 -> 1024, 462 -> 512, 5 -> 4, 6 -> 8).
int NearestPowerOfTwo(int size);

// The image resampled to width x height with an area-weighted box filter
// (each output pixel averages the input area it covers; enlarging blends the
// two nearest pixels), edges clamped rather than wrapped. Rows bottom first,
// starting on 4-byte boundaries, as PixelBuffer holds them.
PixelBuffer ResampleBox(const std::uint8_t* pixels, int width, int height, unsigned format, int newWidth,
                        int newHeight);

// The next mipmap level, as GLU makes it: each side halved (1 stays 1), every
// pixel the rounded average of the 2 x 2 pixels it stands for, or of 2 once a
// side has reached 1.
PixelBuffer HalveImage(const std::uint8_t* pixels, int width, int height, unsigned format);

}  // namespace Textures
