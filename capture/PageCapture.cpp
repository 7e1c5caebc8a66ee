#include "PageCapture.h"

#include <QEventLoop>
#include <QTimer>

#include "PagePicture.h"
#include "WebBrowser.h"

namespace capture {

PageCapture::PageCapture(QSize size) : browser_(std::make_unique<browser::WebBrowser>()), size_(size)
{
    browser_->SetSilent(true);  // nobody is there to answer a dialog
    browser_->setAttribute(Qt::WA_ShowWithoutActivating);
    browser_->setFixedSize(size);
    connect(browser_.get(), &browser::WebBrowser::ProgressChange, this, [this](int percent, int) {
        if (percent >= 0)
            emit progress(percent);
    });
    connect(browser_.get(), &browser::WebBrowser::DocumentComplete, this,
            [this](browser::BrowserObject* object, const QVariant&) {
                if (object != browser_->DefaultInterface())
                    return;  // a frame inside the page
                if (!browser_->loadError().isEmpty())
                    return fail(browser_->loadError());
                complete_ = true;
                finishWhenShown();
            });
    connect(browser_.get(), &browser::WebBrowser::pageShown, this, &PageCapture::finishWhenShown);
}

PageCapture::~PageCapture() = default;

QImage PageCapture::capture(const QString& address, std::chrono::milliseconds timeout)
{
    // A script address runs in the page already shown and brings no page of
    // its own: nothing would ever complete.
    if (address.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
        throw CaptureError("a javascript: address shows no page");
    complete_ = false;
    failure_.clear();
    browser_->show();
    try {
        browser_->Navigate(address);
    } catch (const browser::BrowserError&) {
        throw CaptureError("not a web address");
    } catch (const browser::EngineError& error) {
        throw CaptureError(error.what());
    }
    QEventLoop loop;
    loop_ = &loop;
    QTimer::singleShot(timeout, &loop, [this, timeout] {
        fail(QStringLiteral("timed out after %1 s").arg(double(timeout.count()) / 1000.0));
    });
    loop.exec();
    loop_ = nullptr;
    if (!failure_.isEmpty())
        throw CaptureError(failure_.toStdString());
    std::optional<QImage> picture = DrawPagePicture(browser_->DefaultInterface(), size_, size_);
    if (!picture || picture->isNull())
        throw CaptureError("the page could not be drawn");
    return *picture;
}

void PageCapture::finishWhenShown()
{
    if (loop_ && complete_ && browser_->isPageShown())
        loop_->quit();
}

void PageCapture::fail(const QString& reason)
{
    if (!loop_ || !failure_.isEmpty())
        return;
    failure_ = reason;
    loop_->quit();
}

}  // namespace capture
