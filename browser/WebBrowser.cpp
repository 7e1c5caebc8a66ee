#include "WebBrowser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace browser {

namespace {

bool IsWebScheme(const QString& scheme)
{
    static const QStringList kSchemes{"http", "https", "ftp", "file", "ws", "wss"};
    return kSchemes.contains(scheme.toLower());
}

// As a browser's address bar: after a web scheme "\" is a path separator
// (http:\\host is http://host), and a text without a scheme is completed.
QUrl AddressToUrl(const QString& address)
{
    const qsizetype colon = address.indexOf(':');
    QString text = address;
    if (colon > 0 && IsWebScheme(address.left(colon)))
        text.replace('\\', '/');
    QUrl url(text, QUrl::TolerantMode);
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl::fromUserInput(text.trimmed());
    if (!url.isValid() || url.isEmpty())
        throw BrowserError(QStringLiteral("Неверный адрес: «%1»").arg(address).toStdString());
    return url;
}

QString DescribeLoadError(const QWebEngineLoadingInfo& info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("HTTP status %1").arg(info.errorCode());
    if (!info.errorString().isEmpty())
        return info.errorString();
    return QStringLiteral("error %1").arg(info.errorCode());
}

}  // namespace

void InitializeEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Paint holding keeps the previous page on screen for up to half a second
    // after a new one has painted, which a snapshot would photograph instead
    // of the page that has loaded. The user's own engine flags are kept.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-features=PaintHolding";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

// The page reports frame completions through console messages carrying a
// token that only our script, in its own isolated world, knows.
class WebBrowser::Page : public QWebEnginePage {
public:
    explicit Page(WebBrowser* owner) : QWebEnginePage(owner), owner_(owner), token_(NewToken())
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("kelvora-frame-complete"));
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(QStringLiteral(R"((function () {
  const top = window.top === window;
  const loaded = new Promise((resolve) => {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', resolve, { once: true });
  });
  if (!top) {
    loaded.then(() => console.log(%1 + 'frame:' + location.href));
    return;
  }
  // The top-level page reports once its picture has reached the view. The
  // engine times a page's first paint when the view has taken that frame;
  // a page that paints nothing but the default background has no first
  // paint, and is taken as shown a little after loading.
  const afterFrames = (n) => new Promise((resolve) => {
    const step = (left) => left ? requestAnimationFrame(() => step(left - 1)) : resolve();
    step(n);
  });
  const firstPaint = new Promise((resolve) => {
    new PerformanceObserver((list, observer) => {
      if (list.getEntriesByName('first-paint').length) {
        observer.disconnect();
        resolve();
      }
    }).observe({ type: 'paint', buffered: true });
  });
  const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  loaded.then(() => afterFrames(3))
    .then(() => Promise.race([firstPaint, delay(500)]))
    .then(() => console.log(%1 + 'painted'));
})();)")
                                 .arg(QStringLiteral("'%1'").arg(token_)));
        scripts().insert(script);
    }

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        if (owner_->mayShowDialog())
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        return owner_->mayShowDialog() && QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override
    {
        return owner_->mayShowDialog() && QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        if (!message.startsWith(token_))
            return;
        const QString report = message.mid(token_.size());
        if (report.startsWith(QLatin1String("frame:")))
            owner_->frameCompleted(report.mid(6));
        else
            owner_->pagePainted();
    }

private:
    static QString NewToken()
    {
        return QStringLiteral("kelvora-frame-%1:").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar('0'));
    }

    WebBrowser* owner_;
    QString token_;
};

class WebBrowser::FrameObject : public BrowserObject {
public:
    ViewObject* QueryViewObject() override { return nullptr; }
};

// The control's default interface; it draws what the view shows.
class WebBrowser::ControlObject : public BrowserObject, public ViewObject {
public:
    explicit ControlObject(WebBrowser* control) : control_(control) {}

    ViewObject* QueryViewObject() override { return this; }

    bool Draw(DrawAspect aspect, int, QPainter& target, const QRect& bounds) override
    {
        if (aspect != DrawAspect::Content || !control_ || bounds.isEmpty())
            return false;
        const QPixmap content = control_->content(kPaintTimeoutMs);
        if (content.isNull())
            return false;
        target.drawPixmap(bounds, content);
        return true;
    }

private:
    static constexpr int kPaintTimeoutMs = 2000;
    QPointer<WebBrowser> control_;
};

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent), control_(std::make_unique<ControlObject>(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The engine draws through OpenGL, and the window it lies in must be made
    // for OpenGL from the start: one made for plain drawing is destroyed and
    // made anew when the engine arrives, and blinks. A Qt Quick widget that
    // draws nothing tells the window so, without the engine's cost.
    auto* openGlWindow = new QQuickWidget(this);
    openGlWindow->hide();
}

// The engine takes a good while to start: it starts once the window has
// been drawn, so that the window is on screen first, or at once when the
// browser is asked for anything before that.
void WebBrowser::paintEvent(QPaintEvent*)
{
    if (!view_)
        QTimer::singleShot(0, this, [this] { engine(); });
}

QWebEngineView* WebBrowser::engine()
{
    if (view_)
        return view_;
    view_ = new QWebEngineView(this);
    layout()->addWidget(view_);
    auto* page = new Page(this);
    view_->setPage(page);
    connectPage(page);
    view_->show();
    return view_;
}

QWebEngineView* WebBrowser::engineView()
{
    return engine();
}

void WebBrowser::connectPage(QWebEnginePage* page)
{
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                painted_ = false;  // nothing of the page is drawn any more
                shownFramesSincePaint_ = 0;
                lastShown_ = {};
                emit RendererTerminated();
            });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) { emit ProgressChange(percent, 100); });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            frames_.clear();
            painted_ = false;
            shownFramesSincePaint_ = 0;
            lastShown_ = {};
            loadError_.clear();
            dialogsThisPage_ = 0;
            watchDelegateFrames();
            emit ProgressChange(0, 100);
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            loadError_ = QStringLiteral("loading stopped");
            emit ProgressChange(-1, 100);
            break;
        default:  // succeeded, or failed with the engine's error page shown: both complete
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                loadError_ = DescribeLoadError(info);
            emit ProgressChange(-1, 100);
            topLevelCompleted(info.url());
            break;
        }
    });
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString& address)
{
    engine()->load(AddressToUrl(address));
}

BrowserObject* WebBrowser::DefaultInterface()
{
    return control_.get();
}

void WebBrowser::frameCompleted(const QString& url)
{
    frames_.push_back(std::make_unique<FrameObject>());
    emit DocumentComplete(frames_.back().get(), url);
}

void WebBrowser::pagePainted()
{
    // The page's frame has reached the view; the view draws it once asked,
    // as a page at rest brings no further frames.
    painted_ = true;
    requestDelegateFrame();
}

// A page may ask a few questions; one that goes on asking (alert() in a loop)
// would keep the user from everything else, so its further dialogs pass
// unseen, as if the user had told the browser to stop them.
bool WebBrowser::mayShowDialog()
{
    if (silent_ || dialogsThisPage_ >= kDialogsPerPage)
        return false;
    ++dialogsThisPage_;
    return true;
}

bool WebBrowser::isPageShown() const
{
    return shownFramesSincePaint_ >= kFramesToShow || !view_ || view_->url().isEmpty();
}

QPixmap WebBrowser::content(int timeoutMs)
{
    // A hidden view draws nothing: the page as it was last shown stands for it.
    if (!isVisible() && !lastShown_.isNull())
        return lastShown_;
    waitUntilShown(timeoutMs);
    QPixmap content = engine()->grab();
    if (isVisible())
        lastShown_ = content;
    return content;
}

void WebBrowser::waitUntilShown(int timeoutMs)
{
    if (isPageShown())
        return;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    const auto connection = connect(this, &WebBrowser::pageShown, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this] { watchDelegateFrames(); });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(connection);
}

// The engine's frames reach the view through a Qt Quick delegate; once the
// renderer has painted the page, the page is on screen after the delegate
// has rendered the frames that follow.
void WebBrowser::watchDelegateFrames()
{
    auto* delegate = qobject_cast<QQuickWidget*>(view_->focusProxy());
    if (!delegate || delegate == watchedDelegate_)
        return;
    watchedDelegate_ = delegate;
    connect(delegate->quickWindow(), &QQuickWindow::afterRendering, this, [this] {
        if (!painted_ || shownFramesSincePaint_ >= kFramesToShow)
            return;
        if (++shownFramesSincePaint_ < kFramesToShow)
            requestDelegateFrame();
        else
            emit pageShown();
    }, Qt::DirectConnection);
}

void WebBrowser::requestDelegateFrame()
{
    QMetaObject::invokeMethod(this, [this] {
        watchDelegateFrames();
        if (auto* delegate = qobject_cast<QQuickWidget*>(watchedDelegate_.data()))
            delegate->quickWindow()->update();
    }, Qt::QueuedConnection);
}

void WebBrowser::topLevelCompleted(const QUrl& url)
{
    emit DocumentComplete(control_.get(), url.toString());
}

}  // namespace browser
