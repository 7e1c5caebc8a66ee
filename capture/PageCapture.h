#pragma once

// A page loaded and photographed without the window: a browser of its own at
// the picture's size, on whatever display the application has.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "CaptureOptions.h"
#include "GuardProxy.h"
#include "TileSettling.h"

#include "Engine.h"

namespace browser {
class WebBrowser;
}

namespace capture {

// Why a page could not be photographed, in one line.
class CaptureError : public std::runtime_error {
public:
    // Passing: the network failed. Refused: the network guard would not let
    // the page itself be reached. Crashed: the page's renderer ended.
    // NotAnAddress: the address names no page that could be taken.
    enum class Kind { Lasting, Passing, TimedOut, Refused, Crashed, NotAnAddress };
    explicit CaptureError(const std::string& reason, Kind kind = Kind::Lasting, int httpStatus = 0)
        : std::runtime_error(reason), kind_(kind), httpStatus_(httpStatus)
    {
    }
    Kind kind() const { return kind_; }
    // Whether trying again may help: the network failed, or time ran out.
    bool mayPass() const { return kind_ == Kind::Passing || kind_ == Kind::TimedOut; }
    // The server's error status, or 0.
    int httpStatus() const { return httpStatus_; }

private:
    Kind kind_;
    int httpStatus_;
};

// What is known of a page once it has ended, photographed or not.
struct PageFacts {
    QString finalUrl;  // after redirects
    QString title;
    // Milliseconds from the start to the loaded document, from there to its
    // picture on screen, and to draw the picture.
    qint64 loadMs = 0;
    qint64 paintMs = 0;
    qint64 grabMs = 0;
    // Of a whole page taller than a picture of its format may be: its
    // height in pixels, and the picture's; else 0.
    int cutFromHeight = 0;
    int cutToHeight = 0;
    // Of a guarded page: the connections the guard refused it, and the
    // first ("http://10.0.0.1:80: 10.0.0.1 is a private address").
    int refused = 0;
    std::string firstRefused;
    // The elements left out of comparisons, in the picture's pixels.
    std::vector<QRect> masked;
};

class PageCapture : public QObject {
    Q_OBJECT

public:
    // A private capture keeps the page's cookies, storage and cache to
    // itself (see WebBrowser::SetPrivate).
    explicit PageCapture(QSize size, bool isPrivate = false, QObject* parent = nullptr);
    ~PageCapture() override;

    // Loads address and, once the page has loaded, what the options wait for
    // has come and its picture is on screen (the rule the window's snapshot
    // follows), draws it; finished() follows, once, with the picture or the
    // failure. Again once finished. spentBefore (a service's queue) counts
    // against the time-out, which a failure still states whole.
    void start(const QString& address, std::chrono::milliseconds timeout, const request::CaptureOptions& options = {},
               std::chrono::milliseconds spentBefore = {});
    // The same, waited for: the picture, or CaptureError.
    QImage capture(const QString& address, std::chrono::milliseconds timeout, const request::CaptureOptions& options = {});

    // From now on every connection of its pages goes through guard, and only
    // http and https pages are taken.
    void guardWith(guard::GuardProxy& guard);
    // Only http and https pages are taken, and none that goes on to
    // another kind (a file of this machine's, its source ...).
    void takeOnlyWebPages() { onlyWebPages_ = true; }

    // Of a private capture: forgets what the pages taken so far have left
    // (see WebBrowser::ForgetPages), then calls done.
    void forget(const std::function<void()>& done);

    // Ends the page taken now, as failed for why: nobody waits for it.
    void cancel(const std::string& why) { fail(CaptureError(why)); }

    // The picture of the page taken last, handed out: the capture keeps
    // none (a whole page's is hundreds of megabytes).
    QImage takePicture();
    const std::optional<CaptureError>& failure() const { return failure_; }
    const PageFacts& facts() const { return facts_; }
    // The renderer of its last page has ended since (see WebBrowser::isRendererGone).
    bool rendererGone() const;

signals:
    void progress(int percent);
    void finished();

private:
    // Loads address as the options say, or fails.
    void navigate(const QString& address);
    void documentComplete();
    // The options' waits, one after the other, then the hiding, then the
    // picture once shown again.
    void waitForZoom();
    void waitForElement();
    void waitForScript();
    void waitTheDelay();
    void readTitle();
    void hideElements();
    void measureMasked();
    void takeThePicture();
    // Asks script every 50 ms until it is true; a text answer is a fault.
    void askUntilTrue(const QString& script, const std::string& waitingFor, void (PageCapture::*next)(),
                      browser::ScriptWorld world = browser::ScriptWorld::Own);
    // The whole page: its lazy content loaded, then drawn a view at a time,
    // each scrolled to and shown before it is drawn.
    void takeWholePage();
    void afterLazyContent();
    // Of the whole page's picture: the format's limit, or the pixels'.
    int tallestPicture() const;
    void showTile();
    void endPictureAt(int top);
    void drawTile();
    // Calls next unless the capture has ended or started again since.
    std::function<void()> thenUnlessEnded(void (PageCapture::*next)());
    // Runs script in the page, in the capture's own world unless told; then
    // gets its answer, unless the capture has ended or started again
    // meanwhile. The page cannot reach the capture's own world: what is
    // measured there is the document's, not what the page's scripts say.
    void evaluate(const QString& script, std::function<void(const QVariant&)> then,
                  browser::ScriptWorld world = browser::ScriptWorld::Own);
    // No later start() and no end since attempt.
    bool isCurrent(int attempt) const;
    void finishWhenShown();
    void fail(const CaptureError& error);
    std::optional<CaptureError> guardFailureOf(const QString& url) const;
    static CaptureError NotAWebPage(const QString& address);
    void finish();

    std::unique_ptr<browser::WebBrowser> browser_;
    QSize size_;
    request::CaptureOptions options_;
    std::string waitingFor_;  // for a time-out's message
    int attempt_ = 0;         // of start() or of a page loaded again, so that late answers are known
    bool ready_ = false;      // the options' waits are over
    std::vector<int> tileTops_;  // of the whole page, in CSS pixels, still to draw
    TileSettling tileSettling_;
    QTimer deadline_;
    std::chrono::milliseconds timeout_{0};  // as asked, for a time-out's message
    QElapsedTimer clock_;
    bool started_ = false;
    bool starting_ = false;  // within start()
    bool loaded_ = false;    // the page's document completed in this start()
    bool finished_ = false;
    QImage picture_;
    std::optional<CaptureError> failure_;
    PageFacts facts_;
    guard::GuardProxy* guard_ = nullptr;
    bool onlyWebPages_ = false;
    bool zoomedBefore_ = false;  // a page of this browser was zoomed: the next must be set back
    std::string guardKey_;  // the browser's answer to the guard's challenge
};

}  // namespace capture
