#include "PageCapture.h"

#include <QEventLoop>

#include "PagePicture.h"
#include "WebBrowser.h"

namespace capture {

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
            [this] { fail(CaptureError("the page's renderer ended")); });
    connect(&deadline_, &QTimer::timeout, this, [this] {
        fail(CaptureError(QStringLiteral("timed out after %1 s").arg(double(deadline_.interval()) / 1000.0).toStdString(),
                          CaptureError::Kind::Passing));
    });
}

PageCapture::~PageCapture() = default;

void PageCapture::start(const QString& address, std::chrono::milliseconds timeout)
{
    started_ = true;
    complete_ = false;
    finished_ = false;
    picture_ = {};
    failure_.reset();
    facts_ = {};
    clock_.start();
    deadline_.start(timeout);
    // A script address runs in the page already shown and brings no page of
    // its own: nothing would ever complete.
    if (address.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
        return fail(CaptureError("a javascript: address shows no page"));
    browser_->show();
    try {
        browser_->Navigate(address);
    } catch (const browser::BrowserError&) {
        fail(CaptureError("not a web address"));
    } catch (const browser::EngineError& error) {
        fail(CaptureError(error.what()));
    }
}

void PageCapture::forget(const std::function<void()>& done)
{
    browser_->ForgetPages(done);
}

QImage PageCapture::capture(const QString& address, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    connect(this, &PageCapture::finished, &loop, &QEventLoop::quit);
    start(address, timeout);
    if (!finished_)
        loop.exec();
    if (failure_)
        throw *failure_;
    return picture_;
}

void PageCapture::documentComplete()
{
    if (finished_)
        return;  // the blank page a reused capture forgets on
    const browser::LoadFailure& failure = browser_->loadFailure();
    facts_.finalUrl = browser_->LocationURL();
    facts_.title = browser_->LocationName();
    if (!failure.reason.isEmpty())
        return fail(CaptureError(failure.reason.toStdString(),
                                 failure.network ? CaptureError::Kind::Passing : CaptureError::Kind::Lasting,
                                 failure.httpStatus));
    facts_.loadMs = clock_.elapsed();
    complete_ = true;
    finishWhenShown();
}

void PageCapture::finishWhenShown()
{
    if (finished_ || !complete_ || !browser_->isPageShown())
        return;
    facts_.title = browser_->LocationName();  // a script may have set it since
    facts_.paintMs = clock_.elapsed() - facts_.loadMs;
    std::optional<QImage> picture = DrawPagePicture(browser_->DefaultInterface(), size_, size_);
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

void PageCapture::finish()
{
    finished_ = true;
    deadline_.stop();
    emit finished();
}

}  // namespace capture
