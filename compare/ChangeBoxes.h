#pragma once

// Changed pixels gathered into the few boxes a person looks at: those near
// each other join, boxes that touch merge, and while there are too many to
// look at, the distance that joins grows.

#include <cstdint>
#include <vector>

#include "Comparison.h"

namespace compare {

// changed has one byte per pixel of a picture width pixels wide, non-zero
// where a pixel changed.
std::vector<Box> ChangeBoxes(const std::vector<std::uint8_t>& changed, int width, int height);

}  // namespace compare
