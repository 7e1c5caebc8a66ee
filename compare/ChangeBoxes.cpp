/*
 * Groups a per-pixel change mask into a small number of rectangles. Changed pixels are first
 * collected into 8×8 cells, each keeping the extent of its own changed pixels. Cells within a
 * given reach are joined by union-find, and the joined extents are merged again wherever boxes
 * overlap or touch. ChangeBoxes doubles the reach until at most 16 boxes remain or the reach spans
 * the picture.
 */
#include "ChangeBoxes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>

namespace compare {

namespace {

// Side of a square cell in pixels.
constexpr int kCell = 8;
// Box count at which the reach stops growing.
constexpr std::size_t kMostBoxes = 16;

struct Extent {
    int left, top, right, bottom;  // inclusive
    void add(const Extent& other)
    {
        left = std::min(left, other.left), top = std::min(top, other.top);
        right = std::max(right, other.right), bottom = std::max(bottom, other.bottom);
    }
};

class Cells {
public:
    // Cells are numbered row-major; e.g. width 20 gives 3 columns, and pixel (17, 9) falls in cell
    // 1*3+2 = 5. changed must hold width*height bytes.
    Cells(const std::vector<std::uint8_t>& changed, int width, int height)
        : columns_((width + kCell - 1) / kCell)
    {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = changed.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x)
                if (row[x]) {
                    const int cell = y / kCell * columns_ + x / kCell;
                    auto [found, fresh] = extents_.try_emplace(cell, Extent{x, y, x, y});
                    if (!fresh)
                        found->second.add({x, y, x, y});
                }
        }
    }

    // Cells within reach cells of each other join one box.
    std::vector<Extent> join(int reach) const
    {
        std::vector<int> cells;
        for (const auto& [cell, extent] : extents_)
            cells.push_back(cell);
        std::vector<int> parent(cells.size());
        std::iota(parent.begin(), parent.end(), 0);
        // Finds a cell's set with path halving, pointing each visited entry at its grandparent to
        // keep later lookups short.
        const auto root = [&](int i) {
            while (parent[std::size_t(i)] != i)
                i = parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            return i;
        };
        // Cells in order of rows: each joins those before it within reach.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int row = cells[i] / columns_, column = cells[i] % columns_;
            // Walks back over earlier cells; map keys ascend, so once a cell lies more than reach
            // rows above, all earlier ones do too.
            for (std::size_t j = i; j-- > 0;) {
                const int otherRow = cells[j] / columns_;
                if (row - otherRow > reach)
                    break;
                // Within reach in both rows and columns, a square neighbourhood of (2*reach+1)
                // cells on a side.
                if (std::abs(cells[j] % columns_ - column) <= reach)
                    parent[std::size_t(root(int(i)))] = root(int(j));
            }
        }
        // Keyed by root, so each joined set yields one extent, the union of its cells' extents.
        std::map<int, Extent> joined;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Extent& extent = extents_.at(cells[i]);
            auto [found, fresh] = joined.try_emplace(root(int(i)), extent);
            if (!fresh)
                found->second.add(extent);
        }
        std::vector<Extent> boxes;
        for (const auto& [rootCell, extent] : joined)
            boxes.push_back(extent);
        return boxes;
    }

private:
    int columns_;
    std::map<int, Extent> extents_;  // of the changed pixels in each cell that has any
};

// True when boxes overlap or lie edge to edge; e.g. a.right = 9 and b.left = 10 touch, b.left = 11
// does not.
bool Touch(const Extent& a, const Extent& b)
{
    return a.left <= b.right + 1 && b.left <= a.right + 1 && a.top <= b.bottom + 1 && b.top <= a.bottom + 1;
}

// Boxes that overlap or touch, as one.
std::vector<Extent> Merged(std::vector<Extent> boxes)
{
    // Repeats whole passes, since a grown box can come to touch one it was already checked
    // against.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (Touch(boxes[i], boxes[j])) {
                    boxes[i].add(boxes[j]);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    merged = true;
                    // The next box moved into slot j, so j is checked again.
                    --j;
                }
    }
    // Top to bottom, then left to right, so the output order is stable for the report.
    std::sort(boxes.begin(), boxes.end(), [](const Extent& a, const Extent& b) {
        return std::pair(a.top, a.left) < std::pair(b.top, b.left);
    });
    return boxes;
}

}  // namespace

std::vector<Box> ChangeBoxes(const std::vector<std::uint8_t>& changed, int width, int height)
{
    const Cells cells(changed, width, height);
    std::vector<Extent> boxes;
    // Example: for 1000×800, reaches 2, 4, …, 128 are tried; 128*8 = 1024 exceeds 1000, so that
    // pass is the last even with more than 16 boxes. An empty mask gives no boxes on the first
    // pass.
    for (int reach = 2;; reach *= 2) {
        boxes = Merged(cells.join(reach));
        if (boxes.size() <= kMostBoxes || reach * kCell > std::max(width, height))
            break;
    }
    std::vector<Box> found;
    for (const Extent& box : boxes)
        found.push_back({box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1});
    return found;
}

}  // namespace compare
