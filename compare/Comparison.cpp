/*
 * Compares two page pictures row by row after AlignRows matches their rows into stretches. Paired
 * stretches are compared pixel by pixel, skipping ignored regions. Inserted and removed stretches
 * become bands unless they are only a one-colour fill down to the picture's end. The per-pixel
 * marks then yield the change ratio and ChangeBoxes' rectangles, and ComparisonJson renders the
 * result as one line.
 */
#include "Comparison.h"

#include <algorithm>
#include <cstdio>

#include "ChangeBoxes.h"
#include "PixelDifference.h"

namespace compare {

namespace {

// Tests a point against each box, with right and bottom edges exclusive.
bool Inside(const std::vector<Box>& regions, int x, int y)
{
    return std::any_of(regions.begin(), regions.end(), [&](const Box& box) {
        return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
    });
}

// Columns of a row left out: those of the regions that cross it.
std::vector<Box> RegionsOfRow(const std::vector<Box>& regions, int y)
{
    std::vector<Box> crossing;
    for (const Box& box : regions)
        if (y >= box.y && y < box.y + box.height)
            crossing.push_back(box);
    return crossing;
}

class Comparer {
public:
    Comparer(const Picture& before, const Picture& after, const CompareOptions& options)
        : before_(before), after_(after), options_(options), width_(std::min(before.width, after.width)),
          widest_(std::max(before.width, after.width))
    {
        // Sized to the second picture and cleared, since only changed pixels get marked.
        result_.changedPixels.assign(after.pixels.size(), 0);
    }

    Comparison compare()
    {
        for (const Stretch& stretch : AlignRows(before_, after_)) {
            if (stretch.kind == Stretch::Kind::Paired)
                comparePaired(stretch);
            else if (!Filling(stretch))
                result_.bands.push_back(BandOf(stretch));
        }
        // Pixels in ignored regions count in neither total; with none compared the ratio is 0
        // rather than a division by zero.
        result_.ratio = compared_ ? double(changed_) / double(compared_) : 0;
        result_.boxes = ChangeBoxes(result_.changedPixels, after_.width, after_.height);
        // A band alone makes the pictures differ, even with no pixel changed.
        result_.changed = changed_ > 0 || !result_.bands.empty();
        // The result is moved out, so each Comparer gives one comparison.
        return std::move(result_);
    }

private:
    // Rows of one colour down to a picture's end: the view's height filled
    // below a short page, not the page's own.
    bool Filling(const Stretch& stretch) const
    {
        // An inserted stretch is checked in the second picture, a removed one in the first.
        const Picture& picture = stretch.kind == Stretch::Kind::Inserted ? after_ : before_;
        const int top = stretch.kind == Stretch::Kind::Inserted ? stretch.after : stretch.before;
        // The reference colour is the stretch's first pixel; every row from there to the picture's
        // end must match it.
        const std::uint32_t colour = picture.row(top)[0];
        for (int y = top; y < picture.height; ++y)
            if (std::any_of(picture.row(y), picture.row(y) + picture.width, [&](std::uint32_t pixel) { return pixel != colour; }))
                return false;
        return true;
    }

    static Band BandOf(const Stretch& stretch)
    {
        const bool inserted = stretch.kind == Stretch::Kind::Inserted;
        // y is in the picture the rows belong to, while afterY always places the band in the
        // second picture.
        return {inserted ? Band::Kind::Inserted : Band::Kind::Removed, inserted ? stretch.after : stretch.before,
                stretch.rows, stretch.after};
    }

    void comparePaired(const Stretch& stretch)
    {
        // Scales kMostDistance by the square of kThreshold: 0.01 of it at the default 0.1.
        const double limit = kMostDistance * kThreshold * kThreshold;
        for (int row = 0; row < stretch.rows; ++row) {
            const int yb = stretch.before + row, ya = stretch.after + row;
            // Gathering the regions crossing this row once keeps the per-pixel test to those
            // boxes.
            const std::vector<Box> leftBefore = RegionsOfRow(options_.ignoredBefore, yb);
            const std::vector<Box> leftAfter = RegionsOfRow(options_.ignoredAfter, ya);
            const std::uint32_t* one = before_.row(yb);
            const std::uint32_t* two = after_.row(ya);
            std::uint8_t* marks = result_.changedPixels.data() + std::size_t(ya) * std::size_t(after_.width);
            // Runs over the wider picture's columns; e.g. widths 800 and 1000 count columns
            // 800–999 as changed in every paired row.
            for (int x = 0; x < widest_; ++x) {
                if (Inside(leftBefore, x, yb) || Inside(leftAfter, x, ya))
                    continue;
                ++compared_;
                // Identical words skip the colour-distance test; columns beyond the narrower width
                // are never read, as the first test decides.
                const bool differs = x >= width_ || (one[x] != two[x] && PixelDiffers(before_, yb, after_, ya, x, limit));
                if (!differs)
                    continue;
                ++changed_;
                // Columns past the second picture's width still count in the ratio but have no
                // mark to set.
                if (x < after_.width)
                    marks[x] = 1;
            }
        }
    }

    const Picture& before_;
    const Picture& after_;
    const CompareOptions& options_;
    // The narrower width is the span both rows have; the wider one is the span compared.
    const int width_, widest_;
    Comparison result_;
    long long compared_ = 0, changed_ = 0;
};

}  // namespace

Comparison Compare(const Picture& before, const Picture& after, const CompareOptions& options)
{
    return Comparer(before, after, options).compare();
}

std::string ComparisonJson(const Comparison& comparison)
{
    char ratio[32];
    // Six significant digits; e.g. 0.0123456789 prints as 0.0123457.
    std::snprintf(ratio, sizeof ratio, "%.6g", comparison.ratio);
    std::string json = std::string("{\"state\": \"") + (comparison.changed ? "changed" : "same") +
                       "\", \"ratio\": " + ratio + ", \"boxes\": [";
    for (std::size_t i = 0; i < comparison.boxes.size(); ++i) {
        const Box& box = comparison.boxes[i];
        json += (i ? ", [" : "[") + std::to_string(box.x) + ", " + std::to_string(box.y) + ", " +
                std::to_string(box.width) + ", " + std::to_string(box.height) + "]";
    }
    // Bands carry kind, y and height only; afterY is left out of the JSON.
    json += "], \"bands\": [";
    for (std::size_t i = 0; i < comparison.bands.size(); ++i) {
        const Band& band = comparison.bands[i];
        json += std::string(i ? ", " : "") + "{\"kind\": \"" +
                (band.kind == Band::Kind::Inserted ? "inserted" : "removed") + "\", \"y\": " + std::to_string(band.y) +
                ", \"height\": " + std::to_string(band.height) + "}";
    }
    return json + "]}";
}

}  // namespace compare
