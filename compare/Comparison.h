#pragma once

// What changed from one picture of a page to another: the rows inserted and
// removed, and within the rows both have, the pixels that a person would
// see differ, gathered into a few boxes.

#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"
#include "RowAlignment.h"

namespace compare {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

struct Band {
    enum class Kind { Inserted, Removed };
    Kind kind;
    int y;       // in the second picture's rows when inserted, the first's when removed
    int height;
    int afterY;  // where it starts, or stood, in the second picture
};

// How far apart two colours must be to differ: the share of the largest
// distance in YIQ space, where brightness weighs most, as the eye has it.
// A JPEG of quality 90 and its original are the same at 0.1.
constexpr double kThreshold = 0.1;

struct CompareOptions {
    // Regions left out, in either picture's pixels: what changes at every load.
    std::vector<Box> ignoredBefore;
    std::vector<Box> ignoredAfter;
};

struct Comparison {
    bool changed = false;
    double ratio = 0;  // pixels changed over the pixels compared
    std::vector<Box> boxes;  // in the second picture's pixels
    std::vector<Band> bands;
    std::vector<std::uint8_t> changedPixels;  // one byte per pixel of the second picture
};

Comparison Compare(const Picture& before, const Picture& after, const CompareOptions& options = {});

// {"state": "same"|"changed", "ratio", "boxes": [[x, y, w, h]], "bands":
// [{"kind", "y", "height"}]}, on one line.
std::string ComparisonJson(const Comparison& comparison);

}  // namespace compare
