#pragma once

#include <cstdint>

#include "Picture.h"

namespace compare {

// The perceived distance of two colours: their YIQ difference, brightness
// weighted most, from 0 to kMostDistance.
double ColourDistance(std::uint32_t a, std::uint32_t b);
constexpr double kMostDistance = 35215;

// Whether the pixel at x of row ya of one picture differs from that at x of
// row yb of the other by more than limit, and not only by an edge drawn a
// pixel away or smoothed differently (anti-aliasing, JPEG's ringing, a
// one-pixel shift): a pixel that has a match within one pixel, both ways, is
// the same.
bool PixelDiffers(const Picture& one, int ya, const Picture& other, int yb, int x, double limit);

}  // namespace compare
