/*
 * Draws the second picture as a review image. It starts as a faded grey copy with changed pixels
 * in a flat colour. Removed bands become a horizontal line and inserted bands a green tint. Box
 * outlines are drawn last so they lie on top.
 */
#include "DiffPicture.h"

#include <algorithm>

namespace compare {

namespace {

constexpr std::uint32_t kChanged = 0xffe0201cu;
constexpr std::uint32_t kBoxLine = 0xffc0101cu;
constexpr std::uint32_t kRemovedLine = 0xff1c5ce0u;
constexpr int kLine = 2;

// The pixel's brightness, a quarter of it over white, in 32 shades of grey:
// the changes stand out in colour, and the picture is quick to compress.
std::uint32_t Faded(std::uint32_t pixel)
{
    // Weights sum to 256, so the shift gives a brightness from 0 to 255.
    const std::uint32_t brightness = ((pixel >> 16 & 0xff) * 77 + (pixel >> 8 & 0xff) * 150 + (pixel & 0xff) * 29) >> 8;
    // Keeps a quarter of the darkness, made even: black gives 255 - 62 = 193 and white stays 255,
    // leaving 32 grey levels.
    const std::uint32_t grey = 255 - ((255 - brightness) / 4 & ~1u);
    return 0xff000000u | grey << 16 | grey << 8 | grey;
}

std::uint32_t TintedGreen(std::uint32_t pixel)
{
    // Each channel scaled to 3/5 and green lifted by 102, capped at 255; e.g. grey 128 becomes 76,
    // 178, 76.
    const std::uint32_t red = (pixel >> 16 & 0xff) * 3 / 5, green = std::min(255u, (pixel >> 8 & 0xff) * 3 / 5 + 102),
                        blue = (pixel & 0xff) * 3 / 5;
    return 0xff000000u | red << 16 | green << 8 | blue;
}

void FillRows(Picture& picture, int top, int rows, std::uint32_t colour)
{
    // Rows outside the picture are skipped, so a line at the top or bottom edge is clipped.
    for (int y = std::max(0, top); y < std::min(picture.height, top + rows); ++y)
        std::fill_n(picture.row(y), picture.width, colour);
}

void Outline(Picture& picture, const Box& box)
{
    // A frame kLine pixels wide just outside the box, clipped to the picture; pixels inside the
    // box stay as they are.
    const int left = std::max(0, box.x - kLine), top = std::max(0, box.y - kLine);
    const int right = std::min(picture.width, box.x + box.width + kLine);
    const int bottom = std::min(picture.height, box.y + box.height + kLine);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = picture.row(y);
        const bool edgeRow = y < box.y || y >= box.y + box.height;
        for (int x = left; x < right; ++x)
            if (edgeRow || x < box.x || x >= box.x + box.width)
                row[x] = kBoxLine;
    }
}

}  // namespace

Picture DiffPicture(const Picture& after, const Comparison& comparison)
{
    // Same size as the second picture; every word is then written, as its element type requires.
    Picture diff{after.width, after.height, PixelWords(after.pixels.size())};
    for (std::size_t i = 0; i < diff.pixels.size(); ++i)
        diff.pixels[i] = comparison.changedPixels[i] ? kChanged : Faded(after.pixels[i]);
    for (const Band& band : comparison.bands) {
        if (band.kind == Band::Kind::Removed) {
            FillRows(diff, band.afterY - kLine, 2 * kLine, kRemovedLine);
            continue;
        }
        // Rows past the picture's bottom are skipped.
        for (int y = band.afterY; y < std::min(diff.height, band.afterY + band.height); ++y)
            std::transform(diff.row(y), diff.row(y) + diff.width, diff.row(y), TintedGreen);
    }
    for (const Box& box : comparison.boxes)
        Outline(diff, box);
    return diff;
}

}  // namespace compare
