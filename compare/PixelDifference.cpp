#include "PixelDifference.h"

#include <algorithm>

namespace compare {

namespace {

struct Yiq {
    double y, i, q;
};

Yiq ToYiq(std::uint32_t pixel)
{
    const double r = pixel >> 16 & 0xff, g = pixel >> 8 & 0xff, b = pixel & 0xff;
    return {r * 0.29889531 + g * 0.58662247 + b * 0.11448223, r * 0.59597799 - g * 0.27417610 - b * 0.32180189,
            r * 0.21147017 - g * 0.52261711 + b * 0.31114694};
}

double Distance(const Yiq& one, const Yiq& two)
{
    const double y = one.y - two.y, i = one.i - two.i, q = one.q - two.q;
    return 0.5053 * y * y + 0.299 * i * i + 0.1957 * q * q;
}

// Brightness of the pixel itself, colour as the pixels around it have it:
// the eye, and JPEG, resolve colour more coarsely than brightness.
Yiq SeenAt(const Picture& picture, int y, int x)
{
    Yiq seen = ToYiq(picture.row(y)[x]);
    double i = 0, q = 0;
    int count = 0;
    for (int row = std::max(0, y - 1); row <= std::min(picture.height - 1, y + 1); ++row)
        for (int column = std::max(0, x - 1); column <= std::min(picture.width - 1, x + 1); ++column) {
            const Yiq around = ToYiq(picture.row(row)[column]);
            i += around.i, q += around.q, ++count;
        }
    seen.i = i / count, seen.q = q / count;
    return seen;
}

// A match for the pixel seen as seen within one pixel of (x, y) in picture.
bool MatchNearby(const Yiq& seen, const Picture& picture, int y, int x, double limit)
{
    for (int row = std::max(0, y - 1); row <= std::min(picture.height - 1, y + 1); ++row)
        for (int column = std::max(0, x - 1); column <= std::min(picture.width - 1, x + 1); ++column)
            if (Distance(seen, SeenAt(picture, row, column)) <= limit)
                return true;
    return false;
}

}  // namespace

double ColourDistance(std::uint32_t a, std::uint32_t b)
{
    if ((a & 0xffffff) == (b & 0xffffff))
        return 0;
    return Distance(ToYiq(a), ToYiq(b));
}

bool PixelDiffers(const Picture& one, int ya, const Picture& other, int yb, int x, double limit)
{
    if (ColourDistance(one.row(ya)[x], other.row(yb)[x]) <= limit)
        return false;
    const Yiq a = SeenAt(one, ya, x), b = SeenAt(other, yb, x);
    if (Distance(a, b) <= limit)
        return false;
    // At the side of a picture, what is no longer in the other may have
    // moved out of the frame.
    const bool side = x == 0 || x + 1 >= std::min(one.width, other.width);
    return !MatchNearby(a, other, yb, x, limit) || (!side && !MatchNearby(b, one, ya, x, limit));
}

}  // namespace compare
