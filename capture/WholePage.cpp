// The capture of a whole page, a view at a time (see PageCapture.h).

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "PageCapture.h"
#include "PagePicture.h"
#include "PageScripts.h"

namespace capture {

void PageCapture::takeWholePage()
{
    evaluate(LazyContentScript(int(tallestPicture() / options_.scale)), [this](const QVariant&) {
        askUntilTrue(TrueScript("window.__kelvoraLazyLoaded"), "the page's lazy content",
                     &PageCapture::afterLazyContent);
    });
}

// The view keeps its size, so that the page is laid out as it is seen
// (100vh stays the view's height): the page is drawn a view at a time.
void PageCapture::afterLazyContent()
{
    waitingFor_.clear();
    evaluate(kPageHeightScript, [this](const QVariant& answer) {
        // Far taller than any picture, and than a layout's largest size.
        constexpr double kTallestPage = 1e8;
        const double pageHeight = std::ceil(PageNumber(answer, size_.height(), kTallestPage));
        int height = int(pageHeight);
        const int limit = tallestPicture();
        if (const double pixels = std::ceil(pageHeight * options_.scale); pixels > limit) {
            height = int(limit / options_.scale);
            facts_.cutFromHeight = int(pixels);
            facts_.cutToHeight = qRound(height * options_.scale);  // as tall as the picture made below
        }
        const int tileHeight = size_.height();
        tileSettling_ = TileSettling();
        for (int top = 0; top < height - tileHeight; top += tileHeight)
            tileTops_.push_back(top);
        tileTops_.push_back(height - tileHeight);  // the last tile ends where the page does
        picture_ = WholePagePicture(QSize(size_.width(), height) * options_.scale);
        if (picture_.isNull())
            return fail(CaptureError("no memory for a picture of the whole page"));
        showTile();
    });
}

int PageCapture::tallestPicture() const
{
    return request::TallestPicture(options_.format, qRound(size_.width() * options_.scale));
}

void PageCapture::showTile()
{
    // The page's end, unless the picture is cut before it.
    const bool pageEnd = tileTops_.size() == 1 && !facts_.cutFromHeight;
    // The frames that show the tile are those after the page has scrolled:
    // frames asked for with the scroll may still come from before it (so
    // they did from newer engines, on a loaded machine).
    evaluate(TileScript(tileTops_.front(), pageEnd), [this](const QVariant& scrolledTo) {
        const int top = int(std::lround(PageNumber(scrolledTo, 0, tileTops_.front())));
        if (top < tileTops_.front() - 1)
            endPictureAt(top);
        tileTops_.front() = top;
        ready_ = true;
        browser_->ShowAgain();
    });
}

// The page scrolls no further than top: the view there is its last, and
// the picture ends with it rather than in white.
void PageCapture::endPictureAt(int top)
{
    tileTops_.resize(1);
    facts_.cutFromHeight = facts_.cutToHeight = 0;
    const int bottom = int(std::lround((top + size_.height()) * options_.scale));
    picture_ = picture_.copy(0, 0, picture_.width(), std::min(bottom, picture_.height()));
}

void PageCapture::drawTile()
{
    ready_ = false;
    const QRect tile(QPoint(0, int(std::lround(tileTops_.front() * options_.scale))), size_ * options_.scale);
    QPainter painter(&picture_);
    const bool drawn = painter.isActive() && DrawPageInto(browser_->DefaultInterface(), painter, tile);
    painter.end();
    if (!drawn)
        return fail(CaptureError("the page could not be drawn"));
    if (!tileSettling_.settled(picture_.copy(tile))) {
        ready_ = true;
        return browser_->ShowFramesAgain();
    }
    tileSettling_.nextTile();
    tileTops_.erase(tileTops_.begin());
    if (!tileTops_.empty())
        return showTile();
    facts_.paintMs = clock_.elapsed() - facts_.loadMs;
    finish();
}

}  // namespace capture
