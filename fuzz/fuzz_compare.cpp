// Two small pictures made of arbitrary bytes compared, and the diff drawn:
// the first four bytes give their sizes, the rest their pixels' grey levels.

#include <cstddef>
#include <cstdint>

#include "Comparison.h"
#include "DiffPicture.h"

namespace {

// Makes an opaque grey picture from one byte per pixel, advancing data. Once the input runs out,
// the remaining pixels are white (255).
compare::Picture Grey(int width, int height, const std::uint8_t*& data, const std::uint8_t* end)
{
    compare::Picture picture{width, height, compare::PixelWords(std::size_t(width) * std::size_t(height))};
    for (std::uint32_t& pixel : picture.pixels) {
        const std::uint32_t level = data < end ? *data++ : 255;
        pixel = 0xff000000u | level << 16 | level << 8 | level;
    }
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t* end = data + size;
    // Widths run from 1 to 48 and heights from 1 to 64. For example, a byte of 50 gives a width of
    // 1+50%48=3.
    const int widths[2] = {1 + data[0] % 48, 1 + data[1] % 48}, heights[2] = {1 + data[2] % 64, 1 + data[3] % 64};
    data += 4;
    const compare::Picture before = Grey(widths[0], heights[0], data, end);
    const compare::Picture after = Grey(widths[1], heights[1], data, end);
    const compare::Comparison found = compare::Compare(before, after);
    // Every box must lie inside the second picture and have positive size.
    for (const compare::Box& box : found.boxes)
        if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0 || box.x + box.width > after.width ||
            box.y + box.height > after.height)
            __builtin_trap();
    int rows = 0;
    for (const compare::Band& band : found.bands)
        rows += band.kind == compare::Band::Kind::Inserted ? band.height : 0;
    // Inserted rows cannot exceed the second picture's height, and the ratio must stay within 0 to
    // 1.
    if (rows > after.height || found.ratio < 0 || found.ratio > 1)
        __builtin_trap();
    // Drawing the diff is only required not to crash.
    compare::DiffPicture(after, found);
    return 0;
}
