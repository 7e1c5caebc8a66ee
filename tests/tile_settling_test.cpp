/*
 * Checks capture::TileSettling, which decides when a drawing of the view can be kept as a tile.
 * Each case first settles a red tile, calls nextTile, then feeds that case's drawings of the
 * second tile in order. It compares the 1-based index of the first drawing settled() accepts with
 * keptAt, where 0 means none was accepted.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "TileSettling.h"

namespace {

QImage Filled(QRgb colour)
{
    QImage image(8, 40, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A view whose upper half is still as the tile before showed it.
QImage Torn(QRgb before, QRgb now)
{
    QImage image = Filled(now);
    // Rows 0 to 19 of the 40 take before, so the top half still matches the earlier tile.
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, before);
    return image;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kWhite = qRgb(255, 255, 255);

struct Drawings {
    const char* what;
    std::vector<QImage> drawn;  // of the second tile, after a red one
    std::size_t keptAt;         // the drawing kept, from 1
};

void PrintTo(const Drawings& drawings, std::ostream* out)
{
    *out << drawings.what;
}

std::string NameOf(const testing::TestParamInfo<Drawings>& drawings)
{
    std::string name = drawings.param.what;
    // Test names may hold only letters, digits and underscores, so each space becomes an
    // underscore.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

class TileSettlingTest : public testing::TestWithParam<Drawings> {};

TEST_P(TileSettlingTest, keepsATileUnlessItStartsAsTheOneBefore)
{
    capture::TileSettling settling;
    const QImage first = Filled(kRed);
    ASSERT_FALSE(settling.settled(Torn(kWhite, kRed)));  // the page before it loaded, partly
    ASSERT_FALSE(settling.settled(first));
    ASSERT_TRUE(settling.settled(first));  // the first tile, once two drawings agree
    settling.nextTile();
    const Drawings& drawings = GetParam();
    std::size_t kept = 0;
    // The !kept condition stops at the first accepted drawing, so later drawings are never fed.
    for (std::size_t i = 0; i < drawings.drawn.size() && !kept; ++i)
        if (settling.settled(drawings.drawn[i]))
            kept = i + 1;
    EXPECT_EQ(kept, drawings.keptAt);
}

// A drawing unlike red is kept at once. One whose top is still red waits for a matching repeat. A
// plain red drawing is kept only at its fourth showing.
INSTANTIATE_TEST_SUITE_P(
    Views, TileSettlingTest,
    testing::Values(Drawings{"at once", {Filled(kGreen)}, 1},
                    Drawings{"torn first", {Torn(kRed, kGreen), Filled(kGreen)}, 2},
                    Drawings{"behind the scroll", {Filled(kRed), Filled(kRed), Filled(kGreen)}, 3},
                    Drawings{"starting as the tile before and so drawn", {Torn(kRed, kGreen), Torn(kRed, kGreen)}, 2},
                    Drawings{"as the tile before all along",
                             {Filled(kRed), Filled(kRed), Filled(kRed), Filled(kRed), Filled(kRed)},
                             4}),
    NameOf);

}  // namespace
