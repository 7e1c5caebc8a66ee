#pragma once

#include "Comparison.h"
#include "Picture.h"

namespace compare {

// The second picture faded to grey, its changed pixels in red, the boxes around
// them, the rows inserted tinted green and a blue line where rows were removed.
Picture DiffPicture(const Picture& after, const Comparison& comparison);

}  // namespace compare
