#include "PageCapture.h"

#include <QEventLoop>
#include <algorithm>
#include <cmath>

#include "PagePicture.h"
#include "PageScripts.h"
#include "WebBrowser.h"

namespace capture {

namespace {

constexpr int kPollMs = 50;
// The largest side of a view drawn at once: the widest texture the drawing
// takes (GL_MAX_TEXTURE_SIZE of Mesa's llvmpipe).
constexpr int kMaxViewSide = 16384;

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

bool IsWebPage(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The headers and cookies the options name.
browser::Asking AskingOf(const request::CaptureOptions& options)
{
    browser::Asking asking;
    asking.userAgent = QString::fromStdString(options.userAgent);
    for (const std::string& header : options.headers) {
        const std::size_t colon = header.find(':');
        asking.headers.emplace_back(QByteArray::fromStdString(header.substr(0, colon)),
                                    QByteArray::fromStdString(header.substr(colon + 1)).trimmed());
    }
    if (!options.cookies)
        return asking;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const request::FileCookie& cookie : *options.cookies) {
        if (cookie.expires != 0 && cookie.expires <= now)
            continue;
        asking.cookies.push_back({QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value),
                                  QString::fromStdString(cookie.domain), QString::fromStdString(cookie.path),
                                  cookie.secure, cookie.httpOnly,
                                  cookie.expires ? QDateTime::fromSecsSinceEpoch(cookie.expires) : QDateTime()});
    }
    return asking;
}

}  // namespace

PageCapture::PageCapture(QSize size, bool isPrivate, QObject* parent)
    : QObject(parent), browser_(std::make_unique<browser::WebBrowser>()), size_(size)
{
    browser_->SetSilent(true);  // nobody is there to answer a dialog
    browser_->SetPrivate(isPrivate);
    browser_->setAttribute(Qt::WA_ShowWithoutActivating);
    browser_->setFixedSize(size);
    deadline_.setSingleShot(true);
    connect(browser_.get(), &browser::WebBrowser::ProgressChange, this, [this](int percent, int) {
        if (percent >= 0)
            emit progress(percent);
    });
    connect(browser_.get(), &browser::WebBrowser::DocumentComplete, this,
            [this](browser::BrowserObject* object, const QVariant&) {
                if (object == browser_->DefaultInterface())  // not a frame inside the page
                    documentComplete();
            });
    connect(browser_.get(), &browser::WebBrowser::pageShown, this, &PageCapture::finishWhenShown);
    connect(browser_.get(), &browser::WebBrowser::RendererTerminated, this,
            [this] { fail(CaptureError("the page's renderer ended", CaptureError::Kind::Crashed)); });
    connect(&deadline_, &QTimer::timeout, this, [this] {
        const QString seconds = QString::number(double(timeout_.count()) / 1000.0);
        fail(CaptureError("timed out after " + seconds.toStdString() + " s" +
                              (waitingFor_.empty() ? "" : " waiting for " + waitingFor_),
                          CaptureError::Kind::TimedOut));
    });
}

PageCapture::~PageCapture()
{
    if (guard_)
        guard_->forgetClient(guardKey_);
}

void PageCapture::start(const QString& address, std::chrono::milliseconds timeout, const request::CaptureOptions& options,
                        std::chrono::milliseconds spentBefore)
{
    started_ = true;
    finished_ = false;
    ready_ = false;
    loaded_ = false;
    ++attempt_;
    options_ = options;
    tileTops_.clear();
    waitingFor_.clear();
    picture_ = {};
    failure_.reset();
    facts_ = {};
    if (guard_)
        guard_->beginAgain(guardKey_);
    clock_.start();
    timeout_ = timeout;
    deadline_.start(std::max(std::chrono::milliseconds(1), timeout - spentBefore));
    starting_ = true;
    navigate(address);
    starting_ = false;
}

void PageCapture::navigate(const QString& address)
{
    // A script address runs in the page already shown and brings no page of
    // its own: nothing would ever complete.
    if (address.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
        return fail(CaptureError("a javascript: address shows no page", CaptureError::Kind::NotAnAddress));
    const QSize pixels = size_ * options_.scale;
    const int limit = std::min(kMaxViewSide, request::MaxPictureSide(options_.format));
    if (std::max(pixels.width(), pixels.height()) > limit)
        return fail(CaptureError("the picture would be more than " + std::to_string(limit) +
                                 " pixels a side at scale " + QString::number(options_.scale).toStdString()));
    try {
        const QUrl url = browser::WebBrowser::AddressToUrl(address);  // before the engine starts for nothing
        if (onlyWebPages_ && !IsWebPage(url))
            return fail(NotAWebPage(address));
        browser_->setFixedSize(pixels);
        browser_->show();
        browser::Asking asking = AskingOf(options_);
        asking.guardKey = QString::fromStdString(guardKey_);
        browser_->AskAs(asking);
        browser_->SetZoom(options_.scale);
        browser_->Navigate(address);
    } catch (const browser::BrowserError&) {
        fail(CaptureError("not a web address", CaptureError::Kind::NotAnAddress));
    } catch (const browser::EngineError& error) {
        fail(CaptureError(error.what()));
    }
}

void PageCapture::guardWith(guard::GuardProxy& guard)
{
    guard_ = &guard;
    guardKey_ = guard.newClient();
    takeOnlyWebPages();
}

CaptureError PageCapture::NotAWebPage(const QString& address)
{
    return CaptureError("refused " + address.toStdString() + ": only http and https pages are taken",
                        CaptureError::Kind::Refused);
}

bool PageCapture::rendererGone() const
{
    return browser_->isRendererGone();
}

void PageCapture::forget(const std::function<void()>& done)
{
    browser_->ForgetPages(done);
}

QImage PageCapture::capture(const QString& address, std::chrono::milliseconds timeout, const request::CaptureOptions& options)
{
    QEventLoop loop;
    connect(this, &PageCapture::finished, &loop, &QEventLoop::quit);
    start(address, timeout, options);
    if (!finished_)
        loop.exec();
    if (failure_)
        throw *failure_;
    return takePicture();
}

QImage PageCapture::takePicture()
{
    return std::exchange(picture_, QImage());
}

void PageCapture::documentComplete()
{
    if (finished_)
        return;  // the blank page a reused capture forgets on
    if (loaded_) {  // the page went on to another (a script's redirect): the waits start again there
        ++attempt_;  // the answers of the page before are dropped
        ready_ = false;
        tileTops_.clear();
        picture_ = {};
        facts_.cutFromHeight = facts_.cutToHeight = 0;
    }
    loaded_ = true;
    const browser::LoadFailure& failure = browser_->loadFailure();
    facts_.finalUrl = browser_->LocationURL();
    facts_.title = browser_->LocationName();
    if (!failure.reason.isEmpty() && guard_) {
        if (auto guarded = guardFailureOf(facts_.finalUrl))
            return fail(*guarded);
    }
    if (!failure.reason.isEmpty())
        return fail(CaptureError(failure.reason.toStdString(),
                                 failure.network ? CaptureError::Kind::Passing : CaptureError::Kind::Lasting,
                                 failure.httpStatus));
    // Wherever the page went on to, it is no file of this machine's.
    if (onlyWebPages_ && !IsWebPage(QUrl(facts_.finalUrl)))
        return fail(NotAWebPage(facts_.finalUrl));
    facts_.loadMs = clock_.elapsed();
    waitForZoom();
}

// The zoom reaches the page apart from its frames, and after its first
// script; the engine applies it again only where the page's renderer is
// already running, and keeps it for the host. It is given again once the
// page has loaded, and the waits go on once the page is laid out at it.
void PageCapture::waitForZoom()
{
    zoomedBefore_ = zoomedBefore_ || options_.scale != 1;
    if (!zoomedBefore_)
        return waitForElement();
    browser_->SetZoom(options_.scale);
    const double ratio = options_.scale * browser_->devicePixelRatioF();
    askUntilTrue(QStringLiteral("Math.abs(devicePixelRatio - %1) < 0.001").arg(ratio, 0, 'g', 17),
                 "the page's zoom", &PageCapture::waitForElement);
}

void PageCapture::waitForElement()
{
    if (options_.waitFor.empty())
        return waitForScript();
    askUntilTrue(ElementShownScript(options_.waitFor), Quoted(options_.waitFor), &PageCapture::waitForScript);
}

void PageCapture::waitForScript()
{
    if (options_.waitJs.empty())
        return waitTheDelay();
    askUntilTrue(TrueScript(options_.waitJs), Quoted(options_.waitJs), &PageCapture::waitTheDelay,
                 browser::ScriptWorld::Page);
}

void PageCapture::waitTheDelay()
{
    waitingFor_ = options_.delay.count() ? "the delay of " + std::to_string(options_.delay.count()) + " ms" : "";
    QTimer::singleShot(options_.delay, this, thenUnlessEnded(&PageCapture::readTitle));
}

// The document's title as it stands once the waits are over: the engine's
// copy of it comes apart from the frames and can be a change behind.
void PageCapture::readTitle()
{
    evaluate(QStringLiteral("document.title"), [this](const QVariant& title) {
        if (!title.toString().isEmpty())
            facts_.title = title.toString();
        hideElements();
    });
}

void PageCapture::hideElements()
{
    waitingFor_.clear();
    if (options_.hide.empty())
        return measureMasked();
    evaluate(HideScript(options_.hide), [this](const QVariant& answer) {
        if (answer.typeId() == QMetaType::QString)
            return fail(CaptureError(Quoted(answer.toString().toStdString()) + " is not a CSS selector"));
        measureMasked();
    });
}

// Where the elements left out of comparisons stand, in the picture's pixels.
void PageCapture::measureMasked()
{
    if (options_.mask.empty())
        return takeThePicture();
    evaluate(MaskScript(options_.mask), [this](const QVariant& answer) {
        if (answer.typeId() == QMetaType::QString)
            return fail(CaptureError(Quoted(answer.toString().toStdString()) + " is not a CSS selector"));
        const double scale = options_.scale;
        for (const QVariant& box : answer.toList()) {
            const QVariantList edges = box.toList();
            const double left = PageNumber(edges.value(0), 0, 1e8), top = PageNumber(edges.value(1), 0, 1e8);
            const double right = PageNumber(edges.value(2), left, 1e8), bottom = PageNumber(edges.value(3), top, 1e8);
            facts_.masked.push_back(QRect(QPoint(int(std::floor(left * scale)), int(std::floor(top * scale))),
                                          QPoint(int(std::ceil(right * scale)) - 1, int(std::ceil(bottom * scale)) - 1)));
        }
        takeThePicture();
    });
}

void PageCapture::takeThePicture()
{
    if (options_.fullPage)
        return takeWholePage();
    ready_ = true;
    const bool changed = !options_.waitFor.empty() || !options_.waitJs.empty() || options_.delay.count() > 0 ||
                         !options_.hide.empty();
    if (changed)  // the page may show something else by now
        browser_->ShowAgain();
    else
        finishWhenShown();
}

void PageCapture::askUntilTrue(const QString& script, const std::string& waitingFor, void (PageCapture::*next)(),
                               browser::ScriptWorld world)
{
    waitingFor_ = waitingFor;
    evaluate(
        script,
        [this, script, waitingFor, next, world](const QVariant& answer) {
            if (answer.typeId() == QMetaType::QString)
                return fail(CaptureError(waitingFor + " is not a CSS selector"));
            if (answer.toBool())
                return (this->*next)();
            QTimer::singleShot(kPollMs, this, [this, attempt = attempt_, script, waitingFor, next, world] {
                if (isCurrent(attempt))
                    askUntilTrue(script, waitingFor, next, world);
            });
        },
        world);
}

std::function<void()> PageCapture::thenUnlessEnded(void (PageCapture::*next)())
{
    return [this, attempt = attempt_, next] {
        if (isCurrent(attempt))
            (this->*next)();
    };
}

void PageCapture::evaluate(const QString& script, std::function<void(const QVariant&)> then,
                           browser::ScriptWorld world)
{
    browser_->Evaluate(script, world, [this, attempt = attempt_, then = std::move(then)](const QVariant& answer) {
        if (isCurrent(attempt))
            then(answer);
    });
}

bool PageCapture::isCurrent(int attempt) const
{
    return attempt == attempt_ && !finished_;
}

void PageCapture::finishWhenShown()
{
    if (finished_ || !ready_ || !browser_->isPageShown())
        return;
    if (options_.fullPage)
        return drawTile();
    facts_.paintMs = clock_.elapsed() - facts_.loadMs;
    const QSize pixels = size_ * options_.scale;
    std::optional<QImage> picture = DrawPagePicture(browser_->DefaultInterface(), pixels, pixels);
    facts_.grabMs = clock_.elapsed() - facts_.loadMs - facts_.paintMs;
    if (!picture || picture->isNull())
        return fail(CaptureError("the page could not be drawn"));
    picture_ = *picture;
    finish();
}

void PageCapture::fail(const CaptureError& error)
{
    if (!started_ || finished_)
        return;
    failure_ = error;
    finish();
}

// Why the page itself failed when the guard refused it or could not reach
// it: the engine saw only the guard's answer. The guard names what it
// refused by scheme, host and port.
std::optional<CaptureError> PageCapture::guardFailureOf(const QString& address) const
{
    const QUrl url(address);
    const bool secure = url.scheme() == QLatin1String("https");
    const std::string target =
        guard::GuardProxy::TargetName(secure, url.host().toStdString(), url.port(secure ? 443 : 80));
    const guard::Refusals refusals = guard_->refusalsOf(guardKey_);
    if (refusals.count && refusals.firstTarget == target)
        return CaptureError("refused " + address.toStdString() + ": " + refusals.firstReason,
                            CaptureError::Kind::Refused);
    const std::optional<guard::Unreachable> unreachable = guard_->unreachableOf(guardKey_);
    if (unreachable && unreachable->target == target)
        return CaptureError(unreachable->reason, CaptureError::Kind::Passing);
    return std::nullopt;
}

void PageCapture::finish()
{
    finished_ = true;
    if (guard_) {
        const guard::Refusals refusals = guard_->refusalsOf(guardKey_);
        facts_.refused = refusals.count;
        facts_.firstRefused = refusals.first;
    }
    deadline_.stop();
    if (!starting_)
        return emit finished();
    // Not from within start(): a caller that starts the next page from the
    // signal would do so deeper each time, and nothing it let go of would
    // be freed until the last page.
    QTimer::singleShot(0, this, [this, attempt = attempt_] {
        if (attempt == attempt_)
            emit finished();
    });
}

}  // namespace capture
