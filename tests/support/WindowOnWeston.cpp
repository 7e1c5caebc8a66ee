/*
 * Locates the Kelvora window on a nested weston screen and turns window coordinates into screen
 * pixels for reading, clicking and typing. find() must succeed first: it sets origin_ from the
 * green arrow's centre, and every other method adds inWindow times the scale to that origin.
 * anotherWindowShows() compares a two-level picture of the window's own close button, learned on
 * its first call, with every square of the screen.
 */
#include "WindowOnWeston.h"

#include <algorithm>
#include <optional>

#include "Hues.h"

namespace {

// The arrow is the lowest green on screen (a page above it may be green
// too), no larger than its button.
std::optional<QRect> GreenArrowOn(const QImage& screen, int scale)
{
    const auto green = [&](int x, int y) { return HueOf(screen.pixel(x, y)) == Hue::Green; };
    // Scans from the bottom row up and left to right, so the first green pixel met is the lowest,
    // the leftmost of its row.
    for (int y = screen.height() - 1; y >= 0; --y)
        for (int x = 0; x < screen.width(); ++x) {
            if (!green(x, y))
                continue;
            // At scale 1 the box runs from 20 pixels left to 20 right of that pixel and from 20
            // above down to its row, 41 x 21, clipped to the screen; nothing lies below because no
            // lower green exists.
            const QRect button = QRect(x - 20 * scale, y - 20 * scale, 41 * scale, 21 * scale) & screen.rect();
            QRect arrow;
            // The arrow is the bounding rectangle of every green pixel in the box, so other greens
            // inside it widen the result.
            for (int by = button.top(); by <= button.bottom(); ++by)
                for (int bx = button.left(); bx <= button.right(); ++bx)
                    if (green(bx, by))
                        arrow |= QRect(bx, by, 1, 1);
            // Returns after the first green pixel found; the rest of the screen is never looked
            // at.
            return arrow;
        }
    return std::nullopt;
}

}  // namespace

bool WindowOnWeston::find()
{
    const std::optional<QRect> arrow = GreenArrowOn(weston_.screen(), weston_.scale());
    if (!arrow)
        return false;
    // origin_ is the screen point of window coordinate (0, 0): an arrow centred at (1200, 1100) at
    // scale 1 gives (1200 - 582, 1100 - 511) = (618, 589).
    origin_ = arrow->center() - kelvora_window::kArrowCentre * weston_.scale();
    return true;
}

QRect WindowOnWeston::onScreen(const QRect& inWindow) const
{
    // Both corner and size are scaled, so a 10 x 10 window area at scale 2 covers 20 x 20 screen
    // pixels.
    return QRect(onScreen(inWindow.topLeft()), inWindow.size() * weston_.scale());
}

QImage WindowOnWeston::screen(const QRect& inWindow) const
{
    return weston_.screen().copy(onScreen(inWindow));
}

QRgb WindowOnWeston::at(QPoint inWindow) const
{
    return weston_.screen().pixel(onScreen(inWindow));
}

bool WindowOnWeston::click(QPoint inWindow) const
{
    return weston_.click(onScreen(inWindow));
}

// Each step runs only if the one before succeeded, since && stops at the first false; ctrl+a
// selects the old address so the typed one replaces it.
bool WindowOnWeston::load(const QString& address) const
{
    // xdotool's type takes every word after it: one command each.
    return click(kelvora_window::kAddressBox) && weston_.input({"key", "ctrl+a"}) &&
           weston_.input({"type", "--delay", "0", address}) && weston_.input({"key", "Return"});
}

namespace {

// How far apart the darkest and lightest of a glyph's pixels must be.
constexpr int kGlyphContrast = 40;

// Which pixels of the square at topLeft are darker than the middle of its
// levels, row by row; nothing when it is about one level.
std::optional<std::vector<bool>> GlyphAt(const QImage& shown, QPoint topLeft, int side)
{
    std::vector<int> levels;
    levels.reserve(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            levels.push_back(qGray(shown.pixel(topLeft + QPoint(x, y))));
    const auto [darkest, lightest] = std::minmax_element(levels.begin(), levels.end());
    // A square of near-even grey, less than 40 levels from darkest to lightest, has no shape to
    // compare and yields nothing.
    if (*lightest - *darkest < kGlyphContrast)
        return std::nullopt;
    // Darkest 20 and lightest 200 give a middle of 110; a pixel of exactly 110 counts as light.
    const int middle = (*darkest + *lightest) / 2;
    std::vector<bool> glyph;
    glyph.reserve(levels.size());
    for (const int level : levels)
        glyph.push_back(level < middle);
    return glyph;
}

}  // namespace

bool WindowOnWeston::anotherWindowShows()
{
    const QImage shown = weston_.screen();
    // The glyph square is 12 window pixels a side, centred on the close button: 24 x 24 screen
    // pixels at scale 2.
    const int side = 12 * weston_.scale();
    const QPoint ownButton = onScreen(kelvora_window::kCloseButton) - QPoint(side / 2, side / 2);
    // Learned only while closeButton_ is empty, so a first call that finds no contrast leaves it
    // empty and the next call tries again.
    if (closeButton_.empty())
        closeButton_ = GlyphAt(shown, ownButton, side).value_or(std::vector<bool>());
    // One known dark and one known light pixel of the learned glyph serve as a cheap test for each
    // square below; a glyph without both cannot match anything.
    const auto dark = std::find(closeButton_.begin(), closeButton_.end(), true);
    const auto light = std::find(closeButton_.begin(), closeButton_.end(), false);
    if (dark == closeButton_.end() || light == closeButton_.end())
        return false;
    // Turns a row-by-row index into a point within the square: index 30 at side 12 is (6, 2).
    const QPoint darkAt(int(dark - closeButton_.begin()) % side, int(dark - closeButton_.begin()) / side);
    const QPoint lightAt(int(light - closeButton_.begin()) % side, int(light - closeButton_.begin()) / side);
    // Every square that fits wholly on the screen is tried.
    for (int y = 0; y + side <= shown.height(); ++y)
        for (int x = 0; x + side <= shown.width(); ++x) {
            const QPoint at(x, y);
            // Skips squares whose known dark pixel is not at least 20 grey levels darker than the
            // known light one, and those within two pixels of the window's own button, so that
            // button never matches itself.
            if (qGray(shown.pixel(at + darkAt)) + kGlyphContrast / 2 > qGray(shown.pixel(at + lightAt)) ||
                (at - ownButton).manhattanLength() <= 2)
                continue;
            // Each square is thresholded at its own middle level, so a button drawn lighter or
            // darker than the learned one can still match.
            if (GlyphAt(shown, at, side) == closeButton_)
                return true;
        }
    return false;
}
