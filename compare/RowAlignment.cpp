#include "RowAlignment.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace compare {

namespace {

constexpr int kSegments = 16;
// How far apart a segment's mean brightness may be in rows taken for the
// same: JPEG's noise moves a mean over tens of pixels by a unit or two, and an
// edge moved a pixel over a segment's end by several.
constexpr int kSegmentTolerance = 10;
// Beyond this many rows inserted and removed in one stretch, its rows are
// paired as they stand: the alignment's time grows with the edits.
constexpr int kMostEdits = 2048;
// Rows alike between two stretches of rows that are not, fewer than this,
// join the two.
constexpr int kJoinedGap = 12;

using Signature = std::array<std::uint8_t, kSegments>;

int Brightness(std::uint32_t pixel)
{
    return int((pixel >> 16 & 0xff) * 77 + (pixel >> 8 & 0xff) * 150 + (pixel & 0xff) * 29) >> 8;
}

std::vector<Signature> Signatures(const Picture& picture, int width)
{
    std::vector<Signature> signatures(std::size_t(picture.height));
    const int segments = std::min(kSegments, std::max(width, 1));
    for (int y = 0; y < picture.height; ++y) {
        const std::uint32_t* row = picture.row(y);
        Signature& signature = signatures[std::size_t(y)];
        signature.fill(0);
        for (int s = 0; s < segments; ++s) {
            const int from = width * s / segments, to = width * (s + 1) / segments;
            int sum = 0;
            for (int x = from; x < to; ++x)
                sum += Brightness(row[x]);
            signature[std::size_t(s)] = std::uint8_t(to > from ? sum / (to - from) : 0);
        }
    }
    return signatures;
}

bool Alike(const Signature& a, const Signature& b)
{
    for (std::size_t s = 0; s < a.size(); ++s)
        if (std::abs(int(a[s]) - int(b[s])) > kSegmentTolerance)
            return false;
    return true;
}

class Aligner {
public:
    Aligner(const std::vector<Signature>& before, const std::vector<Signature>& after)
        : before_(before), after_(after)
    {
    }

    std::vector<Stretch> align()
    {
        diff(0, int(before_.size()), 0, int(after_.size()));
        flushGap();
        return std::move(stretches_);
    }

private:
    bool alike(int b, int a) const { return Alike(before_[std::size_t(b)], after_[std::size_t(a)]); }

    // Rows [b0, b1) of the first picture against [a0, a1) of the second.
    void diff(int b0, int b1, int a0, int a1)
    {
        int prefix = 0;
        while (b0 + prefix < b1 && a0 + prefix < a1 && alike(b0 + prefix, a0 + prefix))
            ++prefix;
        same(b0, a0, prefix);
        b0 += prefix, a0 += prefix;
        int suffix = 0;
        while (b1 - suffix > b0 && a1 - suffix > a0 && alike(b1 - suffix - 1, a1 - suffix - 1))
            ++suffix;
        b1 -= suffix, a1 -= suffix;
        if (b0 == b1 || a0 == a1)
            gap(b0, b1, a0, a1);
        else if (const auto split = middle(b0, b1, a0, a1)) {
            diff(b0, split->first, a0, split->second);
            diff(split->first, b1, split->second, a1);
        } else {
            gap(b0, b1, a0, a1);
        }
        same(b1, a1, suffix);
    }

    // Where the shortest edit from [b0, b1) to [a0, a1) crosses its middle
    // (the forward and backward searches meet), or nothing past kMostEdits.
    std::optional<std::pair<int, int>> middle(int b0, int b1, int a0, int a1)
    {
        const int n = b1 - b0, m = a1 - a0;
        const int most = std::min((n + m + 1) / 2, kMostEdits);
        const int offset = most + 1, length = 2 * most + 3;
        forward_.assign(std::size_t(length), -1);
        backward_.assign(std::size_t(length), -1);
        forward_[std::size_t(offset + 1)] = 0;
        backward_[std::size_t(offset + 1)] = 0;
        const int delta = n - m;
        const bool odd = delta % 2 != 0;
        for (int d = 0; d < most; ++d) {
            for (int k = -d; k <= d; k += 2) {
                const std::size_t at = std::size_t(offset + k);
                int x = k == -d || (k != d && forward_[at - 1] < forward_[at + 1]) ? forward_[at + 1] : forward_[at - 1] + 1;
                int y = x - k;
                while (x < n && y < m && x >= 0 && y >= 0 && alike(b0 + x, a0 + y))
                    ++x, ++y;
                forward_[at] = x;
                if (x > n || y > m || y < 0)
                    continue;
                const int other = offset + delta - k;
                if (odd && other >= 0 && other < length && backward_[std::size_t(other)] != -1 &&
                    x >= n - backward_[std::size_t(other)])
                    return std::pair(b0 + x, a0 + y);
            }
            for (int k = -d; k <= d; k += 2) {
                const std::size_t at = std::size_t(offset + k);
                int x = k == -d || (k != d && backward_[at - 1] < backward_[at + 1]) ? backward_[at + 1] : backward_[at - 1] + 1;
                int y = x - k;
                while (x < n && y < m && x >= 0 && y >= 0 && alike(b1 - x - 1, a1 - y - 1))
                    ++x, ++y;
                backward_[at] = x;
                if (x > n || y > m || y < 0)
                    continue;
                const int other = offset + delta - k;
                if (!odd && other >= 0 && other < length && forward_[std::size_t(other)] != -1) {
                    const int fx = forward_[std::size_t(other)];
                    const int fy = fx - (other - offset);
                    if (fx >= n - x)
                        return std::pair(b0 + fx, a0 + fy);
                }
            }
        }
        return std::nullopt;
    }

    void same(int b, int a, int rows)
    {
        if (rows == 0)
            return;
        // The blank rows between lines of a paragraph that changed stand for
        // each other, but the paragraph is one change, not many.
        if (gapRows_ && rows < kJoinedGap) {
            gapBeforeEnd_ = b + rows, gapAfterEnd_ = a + rows;
            return;
        }
        flushGap();
        push({Stretch::Kind::Paired, b, a, rows});
    }

    // Rows of neither that stand for each other: the gaps between the rows
    // that did are joined, then paired from their tops, the rest inserted or removed.
    void gap(int b0, int b1, int a0, int a1)
    {
        if (!gapRows_) {
            gapBefore_ = b0, gapAfter_ = a0;
            gapRows_ = true;
        }
        gapBeforeEnd_ = b1, gapAfterEnd_ = a1;
    }

    void flushGap()
    {
        if (!gapRows_)
            return;
        gapRows_ = false;
        const int removed = gapBeforeEnd_ - gapBefore_, inserted = gapAfterEnd_ - gapAfter_;
        const int paired = std::min(removed, inserted);
        if (paired > 0)
            push({Stretch::Kind::Paired, gapBefore_, gapAfter_, paired});
        if (inserted > paired)
            push({Stretch::Kind::Inserted, gapBefore_ + paired, gapAfter_ + paired, inserted - paired});
        if (removed > paired)
            push({Stretch::Kind::Removed, gapBefore_ + paired, gapAfter_ + paired, removed - paired});
    }

    void push(Stretch stretch)
    {
        Stretch* last = stretches_.empty() ? nullptr : &stretches_.back();
        if (last && last->kind == stretch.kind && last->before + (stretch.kind == Stretch::Kind::Inserted ? 0 : last->rows) == stretch.before &&
            last->after + (stretch.kind == Stretch::Kind::Removed ? 0 : last->rows) == stretch.after)
            last->rows += stretch.rows;
        else
            stretches_.push_back(stretch);
    }

    const std::vector<Signature>& before_;
    const std::vector<Signature>& after_;
    std::vector<int> forward_, backward_;
    std::vector<Stretch> stretches_;
    bool gapRows_ = false;
    int gapBefore_ = 0, gapAfter_ = 0, gapBeforeEnd_ = 0, gapAfterEnd_ = 0;
};

}  // namespace

std::vector<Stretch> AlignRows(const Picture& before, const Picture& after)
{
    const int width = std::min(before.width, after.width);
    return Aligner(Signatures(before, width), Signatures(after, width)).align();
}

}  // namespace compare
