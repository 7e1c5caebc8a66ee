#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "TileSettling.h"

namespace {

QImage Filled(QRgb colour)
{
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A view whose upper rows are still those of the tile before.
QImage Torn(QRgb before, QRgb now)
{
    QImage image = Filled(now);
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, 0, before);
    return image;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0);

struct Drawings {
    const char* what;
    std::vector<QImage> drawn;  // of the second tile, after a red one
    std::size_t keptAt;         // the drawing kept, from 1
};

std::string NameOf(const testing::TestParamInfo<Drawings>& drawings)
{
    std::string name = drawings.param.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

class TileSettlingTest : public testing::TestWithParam<Drawings> {};

TEST_P(TileSettlingTest, keepsATileOnceItsDrawingsAgree)
{
    capture::TileSettling settling;
    QImage first = Filled(kRed);
    while (!settling.settled(first)) {}
    settling.nextTile();
    const Drawings& drawings = GetParam();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < drawings.drawn.size() && !kept; ++i)
        if (settling.settled(drawings.drawn[i]))
            kept = i + 1;
    EXPECT_EQ(kept, drawings.keptAt);
}

INSTANTIATE_TEST_SUITE_P(
    Views, TileSettlingTest,
    testing::Values(Drawings{"at once", {Filled(kGreen), Filled(kGreen)}, 2},
                    Drawings{"torn first", {Torn(kRed, kGreen), Filled(kGreen), Filled(kGreen)}, 3},
                    Drawings{"behind the scroll", {Filled(kRed), Filled(kGreen), Filled(kGreen)}, 3},
                    Drawings{"as the tile before all along",
                             {Filled(kRed), Filled(kRed), Filled(kRed), Filled(kRed), Filled(kRed)},
                             4},
                    Drawings{"never still", {Filled(kGreen), Torn(kRed, kGreen), Filled(kGreen), Torn(kRed, kGreen)},
                             4}),
    NameOf);

}  // namespace
