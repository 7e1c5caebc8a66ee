// Pictures that must and must not look alike to the perceptual hash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <random>
#include <vector>

#include "LookAlike.h"

namespace {

// A grey picture drawn in proportions of its size, so that one design can
// be drawn at several sizes.
struct Picture {
    Picture(int w, int h, std::uint8_t background) : width(w), height(h), grey(std::size_t(w) * h, background) {}

    Picture& box(double left, double top, double right, double bottom, std::uint8_t level)
    {
        for (int y = int(top * height); y < int(bottom * height); ++y)
            for (int x = int(left * width); x < int(right * width); ++x)
                grey[std::size_t(y) * width + x] = level;
        return *this;
    }

    // Lines of words in a box, as a page's text: words of 2 to 9 letters,
    // other words for each seed, letters in proportion to the picture.
    Picture& text(double left, double top, double right, double bottom, unsigned seed)
    {
        std::mt19937 random(seed);
        const double letter = 0.008;
        const double line = 0.035;
        for (double y = top; y + line <= bottom; y += line)
            for (double x = left; x < right;) {
                const double word = letter * double(2 + random() % 8);
                box(x, y, std::min(x + word, right), y + line * 0.55, 70);
                x += word + letter;
            }
        return *this;
    }

    std::uint64_t hash() const { return gallery::PerceptualHash(grey.data(), width, height, std::size_t(width)); }

    int width;
    int height;
    std::vector<std::uint8_t> grey;
};

// A login screen: a header, and a form in the middle.
Picture Login(int w, int h, unsigned seed, std::uint8_t header = 60)
{
    Picture picture(w, h, 245);
    picture.box(0, 0, 1, 0.12, header).box(0.35, 0.3, 0.65, 0.75, 255);
    picture.box(0.4, 0.4, 0.6, 0.46, 220).box(0.4, 0.52, 0.6, 0.58, 220).box(0.45, 0.64, 0.55, 0.7, 30);
    return picture.text(0.37, 0.78, 0.63, 0.9, seed);
}

// An article: a dark column on the left, text on the right.
Picture Article(int w, int h, unsigned seed)
{
    Picture picture(w, h, 255);
    picture.box(0, 0, 0.25, 1, 40);
    return picture.text(0.3, 0.05, 0.95, 0.95, seed);
}

// A shop: rows of product pictures on a dark page.
Picture Shop(int w, int h, unsigned seed)
{
    Picture picture(w, h, 25);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            picture.box(0.05 + column * 0.24, 0.1 + row * 0.45, 0.24 + column * 0.24, 0.45 + row * 0.45,
                        std::uint8_t(150 + 25 * ((row + column) % 4)));
    return picture.text(0.05, 0.92, 0.6, 1, seed);
}

// A page's design, drawn at a size with a variant's text.
using Design = Picture (*)(int w, int h, unsigned seed);

// A dark bar, and three columns of text under it.
Picture ThreeColumns(int w, int h, unsigned seed)
{
    Picture picture(w, h, 250);
    picture.box(0, 0, 1, 0.1, 35);
    return picture.text(0.05, 0.15, 0.3, 0.95, seed).text(0.37, 0.15, 0.63, 0.95, seed + 1).text(0.7, 0.15, 0.95, 0.95, seed + 2);
}

Picture Stripes(int w, int h, unsigned)
{
    Picture picture(w, h, 240);
    for (int stripe = 0; stripe < 10; stripe += 2)
        picture.box(0, stripe * 0.1, 1, stripe * 0.1 + 0.1, 170);
    return picture;
}

// A few words at the top, and nothing else.
Picture NearlyEmpty(int w, int h, unsigned seed)
{
    return Picture(w, h, 255).text(0.02, 0.02, 0.3, 0.06, seed);
}

// A picture across the top half, text below.
Picture Hero(int w, int h, unsigned seed)
{
    return Picture(w, h, 255).box(0, 0, 1, 0.5, 110).text(0.1, 0.55, 0.9, 0.95, seed);
}

// A table: a dark head, and rows of alternate shades.
Picture Table(int w, int h, unsigned seed)
{
    Picture picture(w, h, 255);
    picture.box(0.05, 0.05, 0.95, 0.12, 50);
    for (int row = 0; row < 13; ++row)
        picture.box(0.05, 0.12 + row * 0.065, 0.95, 0.185 + row * 0.065, row % 2 ? 255 : 225);
    return picture.text(0.07, 0.13, 0.9, 0.95, seed);
}

// One column of text in the middle, as a blog's.
Picture Blog(int w, int h, unsigned seed)
{
    return Picture(w, h, 255).text(0.3, 0.05, 0.7, 0.95, seed);
}

// A large heading in the middle of an empty page: an error, say.
Picture Notice(int w, int h, unsigned seed)
{
    return Picture(w, h, 255).box(0.3, 0.35, 0.7, 0.5, 40).text(0.35, 0.55, 0.65, 0.62, seed);
}

// A picture on the left, its text on the right.
Picture TwoColumns(int w, int h, unsigned seed)
{
    return Picture(w, h, 255).box(0.05, 0.1, 0.45, 0.8, 100).text(0.5, 0.1, 0.95, 0.8, seed);
}

// Text over a dark footer that takes the lower third.
Picture Footer(int w, int h, unsigned seed)
{
    return Picture(w, h, 255).text(0.05, 0.05, 0.95, 0.6, seed).box(0, 0.7, 1, 1, 30);
}

Picture LoginPage(int w, int h, unsigned seed)
{
    return Login(w, h, seed);
}

constexpr Design kDesigns[] = {LoginPage, Article, Shop, ThreeColumns, Stripes, NearlyEmpty,
                               Hero,      Table,   Blog, Notice,       TwoColumns, Footer};

// What a run may take of the same design: other words, twice the scale,
// another window's size, a darker shade, a JPEG's noise.
std::vector<Picture> Variants(Design design)
{
    std::vector<Picture> variants{design(982, 462, 1), design(982, 462, 2), design(1964, 924, 3), design(1280, 600, 4)};
    Picture shaded = design(982, 462, 5);
    for (std::uint8_t& level : shaded.grey)
        level = level < 128 ? std::uint8_t(level + 20) : level;
    variants.push_back(shaded);
    Picture noisy = design(982, 462, 6);
    std::mt19937 random(6);
    for (std::uint8_t& level : noisy.grey)
        level = std::uint8_t(std::clamp(int(level) + int(random() % 7) - 3, 0, 255));
    variants.push_back(noisy);
    return variants;
}

}  // namespace

// Twelve designs, six variants each: pages a person tells apart at once
// stand apart, and a design's variants together. Prints how many pairs of
// designs would merge and how many pairs of variants would split.
TEST(LookAlike, DesignsStandApartAndVariantsStayTogether)
{
    std::vector<std::vector<std::uint64_t>> hashes;
    for (const Design design : kDesigns) {
        hashes.emplace_back();
        for (const Picture& variant : Variants(design))
            hashes.back().push_back(variant.hash());
    }
    const int reach = gallery::LookAlikeGroups::kMaxDistance;
    int merged = 0, designPairs = 0, split = 0, variantPairs = 0;
    for (std::size_t a = 0; a < hashes.size(); ++a) {
        for (std::size_t i = 0; i < hashes[a].size(); ++i)
            for (std::size_t j = i + 1; j < hashes[a].size(); ++j, ++variantPairs)
                if (gallery::HammingDistance(hashes[a][i], hashes[a][j]) > reach) {
                    ++split;
                    ADD_FAILURE() << "design " << a << ": variants " << i << " and " << j << " are "
                                  << gallery::HammingDistance(hashes[a][i], hashes[a][j]) << " bits apart";
                }
        for (std::size_t b = a + 1; b < hashes.size(); ++b)
            for (const std::uint64_t one : hashes[a])
                for (const std::uint64_t other : hashes[b]) {
                    ++designPairs;
                    if (gallery::HammingDistance(one, other) <= reach) {
                        ++merged;
                        ADD_FAILURE() << "designs " << a << " and " << b << " are "
                                      << gallery::HammingDistance(one, other) << " bits apart";
                    }
                }
    }
    std::printf("designs merged: %d of %d pairs; variants split: %d of %d pairs\n", merged, designPairs, split,
                variantPairs);
}

// Other text, another shade, the same page at scale 2 or at another size.
TEST(LookAlike, TheSameDesignGroups)
{
    const std::uint64_t login = Login(982, 462, 1).hash();
    for (const Picture& other : {Login(982, 462, 2), Login(1964, 924, 3), Login(982, 462, 4, 75), Login(1280, 600, 5)})
        EXPECT_LE(gallery::HammingDistance(login, other.hash()), gallery::LookAlikeGroups::kMaxDistance) << other.width << " " << int(other.grey[0]);
    const std::uint64_t article = Article(982, 462, 1).hash();
    for (const Picture& other : {Article(982, 462, 9), Article(1964, 924, 9)})
        EXPECT_LE(gallery::HammingDistance(article, other.hash()), gallery::LookAlikeGroups::kMaxDistance);
}

// Blank pages, of any shade and with a JPEG's noise, are one stack.
TEST(LookAlike, PlainPagesGroupWhateverTheirShade)
{
    std::mt19937 random(7);
    Picture noisy(982, 462, 0);
    for (std::uint8_t& level : noisy.grey)
        level = std::uint8_t(200 + random() % 5);
    const std::uint64_t plain = Picture(982, 462, 30).hash();
    for (const Picture& other : {Picture(982, 462, 255), Picture(400, 188, 128), noisy})
        EXPECT_LE(gallery::HammingDistance(plain, other.hash()), gallery::LookAlikeGroups::kMaxDistance);
    for (const Picture& design : {Login(982, 462, 1), Article(982, 462, 1), Shop(982, 462, 1)})
        EXPECT_GT(gallery::HammingDistance(plain, design.hash()), gallery::LookAlikeGroups::kMaxDistance);
}

TEST(LookAlike, OtherDesignsDoNot)
{
    const std::uint64_t hashes[] = {Login(982, 462, 1).hash(), Article(982, 462, 1).hash(), Shop(982, 462, 1).hash()};
    for (std::size_t a = 0; a < std::size(hashes); ++a)
        for (std::size_t b = a + 1; b < std::size(hashes); ++b)
            EXPECT_GT(gallery::HammingDistance(hashes[a], hashes[b]), gallery::LookAlikeGroups::kMaxDistance)
                << a << " and " << b;
}

TEST(LookAlike, GroupsInTheOrderTheyStart)
{
    gallery::LookAlikeGroups groups;
    EXPECT_EQ(groups.groupOf(Login(982, 462, 1).hash()), 1);
    EXPECT_EQ(groups.groupOf(Article(982, 462, 1).hash()), 2);
    EXPECT_EQ(groups.groupOf(Login(982, 462, 2).hash()), 1);
    EXPECT_EQ(groups.groupOf(Shop(982, 462, 1).hash()), 3);
    EXPECT_EQ(groups.groupOf(Article(982, 462, 7).hash()), 2);
    EXPECT_EQ(groups.count(), 3);
}

// Groups found through the index are the groups that trying each, in
// order, finds: hashes near earlier ones (a few bits flipped, up to past the
// limit) among hashes of their own, sparse ones too (most bits zero).
TEST(LookAlike, TheIndexFindsWhatTryingEachGroupFinds)
{
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> hashes;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t hash = random();
        if (i % 3 == 0)
            hash &= random() & random() & random();  // sparse
        if (!hashes.empty() && i % 2 == 0) {
            hash = hashes[random() % hashes.size()];
            for (int flips = int(random() % 13); flips > 0; --flips)
                hash ^= std::uint64_t(1) << (random() % 64);
        }
        // The nearest a hash can be and still be found through one run only:
        // a bit flipped in each of the eleven runs of 5 or 6 bits but one.
        if (!hashes.empty() && i % 5 == 1) {
            hash = hashes[random() % hashes.size()];
            const int kept = int(random() % 11);
            for (int run = 0; run < 11; ++run)
                if (run != kept)
                    hash ^= std::uint64_t(1) << (64 * run / 11 + int(random() % std::uint64_t(64 * (run + 1) / 11 - 64 * run / 11)));
        }
        hashes.push_back(hash);
    }
    gallery::LookAlikeGroups groups;
    std::vector<std::uint64_t> firsts;
    for (const std::uint64_t hash : hashes) {
        const auto near = std::find_if(firsts.begin(), firsts.end(), [&](std::uint64_t first) {
            return gallery::HammingDistance(first, hash) <= gallery::LookAlikeGroups::kMaxDistance;
        });
        const int expected = near != firsts.end() ? int(near - firsts.begin()) + 1 : (firsts.push_back(hash), int(firsts.size()));
        ASSERT_EQ(groups.groupOf(hash), expected) << gallery::HashText(hash);
    }
    EXPECT_EQ(groups.count(), int(firsts.size()));
}

TEST(LookAlike, EdgeCases)
{
    EXPECT_EQ(gallery::PerceptualHash(nullptr, 0, 0, 0), 0u);
    // Fewer pixels than samples, and a stride wider than a row.
    const std::uint8_t tiny[] = {0, 255, 99, 255, 0, 99};
    EXPECT_EQ(gallery::PerceptualHash(tiny, 2, 2, 3), gallery::PerceptualHash(tiny, 2, 2, 3));
    EXPECT_EQ(gallery::HashText(0x0123456789abcdefULL), "0123456789abcdef");
    EXPECT_EQ(gallery::HashText(0), "0000000000000000");
    EXPECT_EQ(gallery::HammingDistance(0, ~0ULL), 64);
}
