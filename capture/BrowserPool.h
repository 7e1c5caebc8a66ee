#pragma once

// Warm private browsers for pages taken a few at a time, by a list or by the
// service. A browser of its own for each page in flight. A list's browser is
// kept for the pages that follow: a new one would cost the page a new
// renderer process (a third of its time); between pages it forgets what the
// last one left, and after a failure that may have left it unwell, or many
// pages, it goes. A service's browser takes one page: its clients are
// strangers, and nothing one loaded (its cache above all) may reach another.

#include <QObject>
#include <QSize>
#include <functional>
#include <map>
#include <vector>

#include "GuardProxy.h"
#include "PageCapture.h"

namespace capture {

// Whom the browsers serve: one user, whose pages may share what they load;
// or strangers, each page in a fresh browser, and web pages only.
enum class Serving { OneUser, Strangers };

class BrowserPool : public QObject {
public:
    // Browsers of size, each guarded by guard unless it is null.
    BrowserPool(QSize size, guard::GuardProxy* guard, Serving serving, QObject* parent = nullptr);

    // Starts count browsers, each with its renderer, so that the first pages
    // find them warm; then calls done.
    void warmUp(int count, const std::function<void()>& done);

    // A browser for a page: an idle one whose renderer still runs when there
    // is one, never one that another page has.
    PageCapture* take();

    // The browser of a page that has finished. It becomes idle once it has
    // forgotten the page, or goes (a stranger's always, for a fresh one made
    // warm); settled follows, never from within this call.
    void giveBack(PageCapture* page, const std::function<void()>& settled);

    // The browsers let go after a failure, a renderer's end, or their share of pages.
    int renewed() const { return renewed_; }

private:
    static constexpr int kPagesPerBrowser = 100;
    static constexpr int kForgetMs = 2000;

    PageCapture* make();
    // Forgets what its pages left; idle after that, or gone when it takes
    // longer than limitMs (a page's script that never yields).
    void settle(PageCapture* page, int limitMs, const std::function<void()>& settled);
    void letGo(PageCapture* page);

    // Whether the failure may have left the browser unwell: not an error
    // the page's server gave, nor an address refused.
    static bool LeavesBrowserUnwell(const CaptureError& failure);

    QSize size_;
    guard::GuardProxy* guard_;
    Serving serving_;
    std::map<PageCapture*, int> pagesTaken_;
    std::vector<PageCapture*> idle_;
    int renewed_ = 0;
};

}  // namespace capture
