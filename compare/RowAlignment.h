#pragma once

// Which rows of one picture stand for which rows of the other. A page that
// has a block inserted or removed has its content below moved: compared row
// by row at the same height, everything below would differ. Rows are
// matched by a signature that JPEG noise does not change, and aligned as a
// diff aligns lines (Myers' algorithm, in memory linear in the rows).

#include <cstdint>
#include <vector>

#include "Picture.h"

namespace compare {

struct Stretch {
    enum class Kind {
        Paired,    // rows of both, compared pixel by pixel
        Inserted,  // rows of the second picture only
        Removed,   // rows of the first picture only; after is where they stood in the second
    };
    Kind kind;
    int before;  // first row in the first picture
    int after;   // first row in the second picture
    int rows;
};

// Stretches in the order of the rows, covering every row of both pictures.
// Compared over the width both pictures have.
std::vector<Stretch> AlignRows(const Picture& before, const Picture& after);

}  // namespace compare
