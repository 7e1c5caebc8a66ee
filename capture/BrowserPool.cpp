/*
 * Keeps the PageCapture browsers, one handed out per page and taken back afterwards. take pops an
 * idle browser whose renderer still runs, and makes a new one otherwise. giveBack either lets the
 * browser go or has settle wait for it to forget its page, after which it is idle again or
 * deleted. pagesTaken_ counts pages per live browser and renewed_ counts the browsers replaced.
 */
#include "BrowserPool.h"

#include <QTimer>
#include <memory>
#include <utility>

namespace capture {

namespace {

// A first page, a renderer's start and all, may take longer to forget.
constexpr int kWarmUpMs = 10000;

}  // namespace

BrowserPool::BrowserPool(QSize size, guard::GuardProxy* guard, Serving serving, QObject* parent)
    : QObject(parent), size_(size), guard_(guard), serving_(serving)
{
}

void BrowserPool::warmUp(int count, const std::function<void()>& done)
{
    // A shared countdown, so that the last browser to settle calls done: with count 3, done runs
    // after the third callback.
    auto left = std::make_shared<int>(count);
    for (int i = 0; i < count; ++i)
        settle(make(), kWarmUpMs, [left, done] {
            if (--*left == 0)
                done();
        });
    if (count <= 0)
        QTimer::singleShot(0, this, done);
}

PageCapture* BrowserPool::take()
{
    while (!idle_.empty()) {
        PageCapture* page = idle_.back();
        idle_.pop_back();
        if (!page->rendererGone())
            return page;
        // Its renderer ended while it waited (killed, out of memory): the
        // engine may tell so in the middle of the next page.
        ++renewed_;
        letGo(page);
    }
    return make();
}

void BrowserPool::giveBack(PageCapture* page, const std::function<void()>& settled)
{
    if (serving_ == Serving::Strangers) {
        letGo(page);
        settle(make(), kWarmUpMs, settled);
        return;
    }
    // Short-circuit: the page count rises only when the failure leaves the browser well, and the
    // hundredth page retires it.
    if ((page->failure() && LeavesBrowserUnwell(*page->failure())) || ++pagesTaken_[page] >= kPagesPerBrowser) {
        ++renewed_;
        letGo(page);
        // Posted, so settled never runs within giveBack.
        QTimer::singleShot(0, this, settled);
        return;
    }
    settle(page, kForgetMs, settled);
}

bool BrowserPool::LeavesBrowserUnwell(const CaptureError& failure)
{
    using Kind = CaptureError::Kind;
    return failure.kind() == Kind::Crashed || failure.kind() == Kind::TimedOut;
}

PageCapture* BrowserPool::make()
{
    auto* page = new PageCapture(size_, true, this);
    if (guard_)
        page->guardWith(*guard_);
    if (serving_ == Serving::Strangers)
        page->takeOnlyWebPages();
    pagesTaken_[page] = 0;
    return page;
}

void BrowserPool::settle(PageCapture* page, int limitMs, const std::function<void()>& settled)
{
    auto isSettled = std::make_shared<bool>(false);
    auto settle = [this, page, isSettled, settled](bool forgotten) {
        // Whichever of the timer and forget answers first wins, and the later one returns, so a
        // browser is never both kept idle and deleted.
        if (std::exchange(*isSettled, true))
            return;
        if (forgotten)
            idle_.push_back(page);
        else
            letGo(page);
        settled();
    };
    // With page as its context, the timer is dropped if the page is deleted first.
    QTimer::singleShot(limitMs, page, [settle] { settle(false); });
    page->forget([settle] { settle(true); });
}

void BrowserPool::letGo(PageCapture* page)
{
    pagesTaken_.erase(page);
    // Deferred, since letGo may run inside the page's own forget callback.
    page->deleteLater();
}

}  // namespace capture
