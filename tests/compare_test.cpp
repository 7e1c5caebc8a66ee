/*
 * Builds synthetic pages of text-like strokes, a gradient picture and a button, alters them (a
 * JPEG round trip, a one-pixel shift, painted blocks, inserted or removed rows), and checks what
 * compare::Compare reports: whether anything changed, the boxes it found and the bands of inserted
 * or removed rows. A parameterised suite runs every Case against the same 480 by 1200 page.
 * Standalone tests then check that nearby marks come out as one box drawn by DiffPicture, that
 * blank filling below a short page is no change, and that DecodePicture rejects bytes that are no
 * picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Comparison.h"
#include "DiffPicture.h"
#include "PictureDecoding.h"
#include "support/JpegFixtures.h"

namespace {

using compare::Band;
using compare::Box;
using compare::Picture;

// Pixels are 32-bit words with the top byte set and red, green and blue in the lower three bytes,
// the layout JpegOf unpacks.
constexpr std::uint32_t kWhite = 0xffffffffu, kInk = 0xff202020u, kGrey = 0xff909090u;

Picture Blank(int width, int height)
{
    // The product is taken in std::size_t so that a large width times height cannot overflow int
    // before the vector is sized.
    return {width, height, compare::PixelWords(std::size_t(width) * std::size_t(height), kWhite)};
}

// No clipping: the box must lie wholly inside the picture, or the writes run past its rows.
void Fill(Picture& picture, Box box, std::uint32_t colour)
{
    for (int y = box.y; y < box.y + box.height; ++y)
        std::fill_n(picture.row(y) + box.x, box.width, colour);
}

// Lines of words of strokes with grey, smoothed edges, a picture and a
// button: what pages of text and layout look like to the comparison.
Picture Page(int width, int height, std::uint32_t seed = 7)
{
    Picture page = Blank(width, height);
    std::uint32_t state = seed;
    // A linear congruential generator: the same seed always draws the same page, and state >> 16
    // fits in 16 bits, so the int is never negative and the result lies in 0..below-1.
    const auto next = [&](int below) {
        state = state * 1103515245u + 12345u;
        return int(state >> 16) % below;
    };
    // Text lines sit every 24 rows from row 20, and a line is drawn only if its strokes and grey
    // edges (down to line + 13) fit above the bottom.
    for (int line = 20; line + 14 < height; line += 24)
        for (int x = 10; x < width - 40;) {
            // A word is 12 to 51 pixels wide, cut short so that it ends 10 pixels before the right
            // edge.
            const int word = std::min(12 + next(40), width - 10 - x);
            for (int stroke = x; stroke < x + word; stroke += 3 + next(3)) {
                Fill(page, {stroke, line, 1, 12}, kInk);
                // Beside each 12-pixel ink stroke sits an 8-pixel grey one starting 2 to 5 rows
                // lower, which gives the soft edges.
                Fill(page, {stroke + 1, line + 2 + next(4), 1, 8}, kGrey);
            }
            Fill(page, {x, line + 11, word, 1}, kInk);
            x += word + 8;
        }
    // The gradient covers rows 300 to 379 and the button reaches row 529, so shorter pages, such
    // as the blocks WithRowsInserted draws, get neither.
    if (height < 530)
        return page;
    for (int y = 0; y < 80; ++y)  // a picture
        for (int x = 0; x < 120; ++x)
            page.row(300 + y)[width - 140 + x] = 0xff000000u | std::uint32_t(x * 2) << 16 | std::uint32_t(y * 3) << 8 | 160;
    // The button case below repaints exactly this box in another colour.
    Fill(page, {30, 500, 90, 30}, 0xff22aa66u);  // a button
    return page;
}

// The page with rows inserted at y, taken from another page.
Picture WithRowsInserted(const Picture& page, int y, int rows)
{
    // Seed 99 makes the inserted rows differ from the page's own rows at that height.
    const Picture block = Page(page.width, rows, 99);
    Picture taller = Blank(page.width, page.height + rows);
    // Rows above y are copied, then the block, then the rest of the page moved down by rows. y may
    // equal page.height, and then the last copy moves nothing.
    std::copy(page.pixels.begin(), page.pixels.begin() + std::ptrdiff_t(y) * page.width, taller.pixels.begin());
    std::copy(block.pixels.begin(), block.pixels.end(), taller.pixels.begin() + std::ptrdiff_t(y) * page.width);
    std::copy(page.pixels.begin() + std::ptrdiff_t(y) * page.width, page.pixels.end(),
              taller.pixels.begin() + std::ptrdiff_t(y + rows) * page.width);
    return taller;
}

Picture ShiftedRight(const Picture& page)
{
    // Each row moves one pixel right: its last pixel drops off and column 0 stays white from
    // Blank.
    Picture shifted = Blank(page.width, page.height);
    for (int y = 0; y < page.height; ++y)
        std::copy(page.row(y), page.row(y) + page.width - 1, shifted.row(y) + 1);
    return shifted;
}

std::vector<std::uint8_t> JpegOf(const Picture& page)
{
    std::vector<std::uint8_t> rgb;
    for (const std::uint32_t pixel : page.pixels)
        rgb.insert(rgb.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
    // The RGB buffer is tightly packed, so the stride is width times 3.
    return ReferenceSnapshotJpeg(rgb.data(), page.width, page.height, std::size_t(page.width) * 3);
}

Picture ThroughJpeg(const Picture& page)
{
    // std::get throws if decoding returned an error message instead of a picture, so a failed
    // round trip fails the test.
    return std::get<Picture>(compare::DecodePicture(JpegOf(page)));
}

bool Covers(const Box& box, const Box& part)
{
    // Edges that touch count as covered, so equal boxes cover each other.
    return box.x <= part.x && box.y <= part.y && box.x + box.width >= part.x + part.width &&
           box.y + box.height >= part.y + part.height;
}

struct Case {
    const char* name;
    std::function<Picture(const Picture&)> after;
    compare::CompareOptions options;
    bool changed;
    // Found boxes are matched to these by index, so their order matters.
    std::vector<Box> within;  // each box found lies within one of these, and each of these holds one
    // The test checks only each band's kind, y and height, not the fourth value given in the
    // cases.
    std::vector<Band> bands;
};

// GoogleTest calls this to print a failing parameter by its name.
void PrintTo(const Case& test, std::ostream* out)
{
    *out << test.name;
}

class CompareTest : public testing::TestWithParam<Case> {};

TEST_P(CompareTest, findsWhatAPersonSees)
{
    const Picture before = Page(480, 1200);
    const Case& test = GetParam();
    const Picture after = test.after(before);
    const compare::Comparison found = compare::Compare(before, after, test.options);
    EXPECT_EQ(found.changed, test.changed) << compare::ComparisonJson(found);
    // The size is asserted before the loop so that within[i] is never read past its end. The
    // comparison's JSON is printed on failure to show what was found.
    ASSERT_EQ(found.boxes.size(), test.within.size()) << compare::ComparisonJson(found);
    for (std::size_t i = 0; i < found.boxes.size(); ++i)
        EXPECT_TRUE(Covers(test.within[i], found.boxes[i])) << compare::ComparisonJson(found);
    ASSERT_EQ(found.bands.size(), test.bands.size()) << compare::ComparisonJson(found);
    for (std::size_t i = 0; i < found.bands.size(); ++i) {
        EXPECT_EQ(found.bands[i].kind, test.bands[i].kind);
        EXPECT_EQ(found.bands[i].y, test.bands[i].y) << compare::ComparisonJson(found);
        EXPECT_EQ(found.bands[i].height, test.bands[i].height);
    }
}

const auto kInserted = Band::Kind::Inserted;
const auto kRemoved = Band::Kind::Removed;

INSTANTIATE_TEST_SUITE_P(
    Pages, CompareTest,
    testing::Values(
        Case{"the_same", [](const Picture& page) { return page; }, {}, false, {}, {}},
        Case{"a_jpeg_of_quality_90", ThroughJpeg, {}, false, {}, {}},
        Case{"shifted_a_pixel", ShiftedRight, {}, false, {}, {}},
        Case{"a_block_of_10_px",
             [](Picture page) {
                 // The expected box is the painted square itself, so any found box must lie inside
                 // it.
                 Fill(page, {200, 620, 10, 10}, 0xffd03030u);
                 return page;
             },
             {}, true, {{200, 620, 10, 10}}, {}},
        Case{"a_button_of_another_colour",
             [](Picture page) {
                 Fill(page, {30, 500, 90, 30}, 0xff2266aau);
                 return page;
             },
             {}, true, {{30, 500, 90, 30}}, {}},
        Case{"a_word_changed",
             [](Picture page) {
                 // The word area is cleared and two new strokes are drawn, and the change must be
                 // boxed within the cleared 30 by 14 area.
                 Fill(page, {100, 740, 30, 14}, kWhite);
                 Fill(page, {104, 742, 2, 10}, kInk);
                 Fill(page, {104, 746, 20, 2}, kInk);
                 return page;
             },
             {}, true, {{100, 740, 30, 14}}, {}},
        Case{"a_block_inserted_near_the_top", [](const Picture& page) { return WithRowsInserted(page, 44, 150); },
             {}, true, {}, {{kInserted, 44, 150, 44}}},
        Case{"a_block_removed",
             [](const Picture& page) {
                 // Rows 500 to 595 (96 rows) are dropped, so the expected band is removed at 500
                 // with height 96.
                 Picture shorter = Blank(page.width, page.height - 96);
                 std::copy(page.pixels.begin(), page.pixels.begin() + 500 * page.width, shorter.pixels.begin());
                 std::copy(page.pixels.begin() + 596 * page.width, page.pixels.end(), shorter.pixels.begin() + 500 * page.width);
                 return shorter;
             },
             {}, true, {}, {{kRemoved, 500, 96, 500}}},
        Case{"taller_at_the_end", [](const Picture& page) { return WithRowsInserted(page, page.height, 300); },
             {}, true, {}, {{kInserted, 1200, 300, 1200}}},
        Case{"a_clock_left_out",
             [](Picture page) {
                 // The second option holds a box that encloses this fill with 10 pixels to spare
                 // on each side, and the case expects no change and no boxes.
                 Fill(page, {300, 100, 60, 20}, 0xff3030d0u);
                 return page;
             },
             {{}, {{290, 90, 80, 40}}}, false, {}, {}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(CompareTest, nearChangesMakeOneBoxAndTheDiffShowsThem)
{
    const Picture before = Page(480, 600);
    Picture after = before;
    // Five 6 by 6 squares start at x = 100, 112, ..., 148 with 6-pixel gaps, so together they span
    // x 100 to 154: width 54.
    for (int x = 100; x < 160; x += 12)
        Fill(after, {x, 200, 6, 6}, 0xffd03030u);
    const compare::Comparison found = compare::Compare(before, after);
    ASSERT_EQ(found.boxes.size(), 1u) << compare::ComparisonJson(found);
    // Covering in both directions means the one box must equal that span exactly.
    EXPECT_TRUE(Covers({100, 200, 54, 6}, found.boxes[0]) && Covers(found.boxes[0], {100, 200, 54, 6}));
    const Picture diff = compare::DiffPicture(after, found);
    EXPECT_EQ(diff.row(202)[102], 0xffe0201cu);  // a changed pixel, in red
    // Row 10 lies above the first text line at row 20, so the before pixel is white and the check
    // reduces to the diff pixel not being 0.
    EXPECT_NE(diff.row(10)[5], before.row(10)[5] == kWhite ? 0u : before.row(10)[5]);
}

// A short page's picture filled to the view's height: what a block inserted
// pushes out of the view is blank, and no change.
TEST(CompareTest, theViewsFillingBelowAShortPageIsNoChange)
{
    const auto inView = [](const Picture& page) {
        // The page is padded with white to 1200 rows. The 900-row page plus 60 inserted rows (960)
        // still fits.
        Picture view = Blank(page.width, 1200);
        std::copy(page.pixels.begin(), page.pixels.end(), view.pixels.begin());
        return view;
    };
    const Picture page = Page(480, 900);
    const compare::Comparison found = compare::Compare(inView(page), inView(WithRowsInserted(page, 100, 60)));
    ASSERT_EQ(found.bands.size(), 1u) << compare::ComparisonJson(found);
    EXPECT_EQ(found.bands[0].kind, kInserted);
    EXPECT_TRUE(found.boxes.empty()) << compare::ComparisonJson(found);
}

TEST(CompareTest, refusesWhatIsNoPicture)
{
    const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(std::get<std::string>(compare::DecodePicture(text)), "not a JPEG, PNG or WebP file");
    // Twelve bytes that the decoder takes for a PNG but that stop short, so it reports damage
    // rather than an unknown format.
    const std::vector<std::uint8_t> cut{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    EXPECT_EQ(std::get<std::string>(compare::DecodePicture(cut)), "the PNG is damaged");
    // A picture written in part (a full disk, say) is no picture of the page.
    std::vector<std::uint8_t> half = JpegOf(Page(480, 900));
    // Halving cuts the JPEG in the middle of its data.
    half.resize(half.size() / 2);
    EXPECT_EQ(std::get<std::string>(compare::DecodePicture(half)), "the JPEG ends before its picture does");
}

}  // namespace
