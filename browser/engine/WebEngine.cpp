// The engine's module: the page's view over Qt WebEngine, reporting what the
// browser control needs to know.

#include <QAuthenticator>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QNetworkCookie>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>
#include <stdexcept>

#include "Engine.h"

namespace browser {

namespace {

LoadFailure DescribeLoadFailure(const QWebEngineLoadingInfo& info)
{
    LoadFailure failure;
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        failure.httpStatus = info.errorCode();
        failure.reason = QStringLiteral("HTTP status %1").arg(info.errorCode());
        return failure;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
        failure.network = true;
        break;
    default:
        break;
    }
    failure.reason = info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode())
                                                  : info.errorString();
    return failure;
}

// Animation frames after a change by when the page has drawn it.
constexpr int kFramesToPaint = 3;

// The page reports frame completions through console messages carrying a
// token that only our script, in its own isolated world, knows.
class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent, const EngineEvents& events)
        : QWebEnginePage(profile, parent), events_(events), token_(NewToken())
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("kelvora-frame-complete"));
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(QStringLiteral(R"((function () {
  // A blank page has nothing to report, and its late word would be taken
  // for the page loaded next.
  if (location.href === 'about:blank') return;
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
  loaded.then(() => afterFrames(%2))
    .then(() => Promise.race([firstPaint, delay(500)]))
    .then(() => console.log(%1 + 'painted'));
})();)")
                                 .arg(QStringLiteral("'%1'").arg(token_))
                                 .arg(kFramesToPaint));
        scripts().insert(script);
    }

    // The same report, once the frames after now are drawn.
    void reportPaint()
    {
        runJavaScript(QStringLiteral("(function step(left) { left ? requestAnimationFrame(() => step(left - 1)) "
                                     ": console.log('%1painted'); })(%2);")
                          .arg(token_)
                          .arg(kFramesToPaint),
                      QWebEngineScript::ApplicationWorld);
    }

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        if (events_.mayShowDialog())
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        return events_.mayShowDialog() && QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override
    {
        return events_.mayShowDialog() && QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        if (!message.startsWith(token_))
            return;
        const QString report = message.mid(token_.size());
        if (report.startsWith(QLatin1String("frame:")))
            events_.frameCompleted(report.mid(6));
        else
            events_.pagePainted();
    }

private:
    static QString NewToken()
    {
        return QStringLiteral("kelvora-frame-%1:").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar('0'));
    }

    const EngineEvents& events_;
    QString token_;
};

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

// A cookie's domain holds the host: the host itself, or with a leading dot
// the host's parent domain too.
bool CookieBelongsTo(const QString& domain, const QString& host)
{
    if (domain.startsWith(QLatin1Char('.')))
        return host.compare(domain.mid(1), Qt::CaseInsensitive) == 0 || host.endsWith(domain, Qt::CaseInsensitive);
    return host.compare(domain, Qt::CaseInsensitive) == 0;
}

// Headers for the requests to one origin, the page's, and for no other.
class SiteHeaders : public QWebEngineUrlRequestInterceptor {
public:
    void setHeaders(std::vector<std::pair<QByteArray, QByteArray>> headers) { headers_ = std::move(headers); }
    void setOrigin(const QUrl& origin) { origin_ = origin; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!SameOrigin(info.requestUrl(), origin_))
            return;
        for (const auto& [name, value] : headers_)
            info.setHttpHeader(name, value);
    }

private:
    std::vector<std::pair<QByteArray, QByteArray>> headers_;
    QUrl origin_;
};

class WebEngine : public Engine {
public:
    WebEngine(QWidget* parent, const EngineEvents& events, bool isPrivate)
        : events_(events), profile_(isPrivate ? new QWebEngineProfile : nullptr), view_(MakeView(parent))
    {
        page_ = new Page(profile(), parent, events);
        view_->setPage(page_);
        connectPage(page_);
        view_->show();
    }

    // The page goes before its profile, which the engine insists on.
    ~WebEngine() override
    {
        closing_ = true;
        delete view_;
        delete page_;
        if (siteHeaders_)  // the default profile outlives the engine
            profile()->setUrlRequestInterceptor(nullptr);
    }

    QWebEngineView* view() override { return view_; }
    QWidget* widget() override { return view_; }
    void load(const QUrl& url) override
    {
        if (siteHeaders_)
            siteHeaders_->setOrigin(url);
        for (const SiteCookie& cookie : asking_.cookies)
            if (CookieBelongsTo(cookie.domain, url.host()))
                profile()->cookieStore()->setCookie(NetworkCookie(cookie), url);
        view_->load(url);
    }
    bool hasPage() const override { return !view_->url().isEmpty(); }
    QString title() const override { return page_->title(); }
    QUrl url() const override { return page_->url(); }

    // The engine's frames reach the view through a Qt Quick delegate.
    void watchDrawing() override
    {
        auto* delegate = qobject_cast<QQuickWidget*>(view_->focusProxy());
        if (!delegate || delegate == watchedDelegate_)
            return;
        watchedDelegate_ = delegate;
        QObject::connect(delegate->quickWindow(), &QQuickWindow::afterRendering, view_,
                         [this] { events_.viewDrawn(); }, Qt::DirectConnection);
    }

    void requestFrame() override
    {
        watchDrawing();
        if (watchedDelegate_)
            watchedDelegate_->quickWindow()->update();
    }

    void forget(std::function<void()> done) override
    {
        if (!profile_)
            throw std::logic_error("only a private engine forgets");
        // The storage of the page's origin, which the next page may share,
        // goes first, while the page still stands for that origin; then a
        // blank page ends the page's scripts and timers, so that nothing
        // writes again, and the cookies go last.
        page_->runJavaScript(QStringLiteral(R"(
try { localStorage.clear(); sessionStorage.clear(); } catch (e) {}
indexedDB.databases().then((dbs) => dbs.forEach((db) => indexedDB.deleteDatabase(db.name))).catch(() => {});
caches.keys().then((keys) => keys.forEach((key) => caches.delete(key))).catch(() => {});
navigator.serviceWorker?.getRegistrations().then((all) => all.forEach((w) => w.unregister())).catch(() => {});
)"),
                             QWebEngineScript::ApplicationWorld,
                             [this, done = std::move(done)](const QVariant&) mutable {
                                 if (!closing_)  // the engine answers what is left as it goes
                                     blankThen(std::move(done));
                             });
    }

    void askAs(const Asking& asking) override
    {
        asking_ = asking;
        if (engineUserAgent_.isEmpty())  // asked here, not at the window's start
            engineUserAgent_ = profile()->httpUserAgent();
        profile()->setHttpUserAgent(asking.userAgent.isEmpty() ? engineUserAgent_ : asking.userAgent);
        if (!asking.headers.empty() && !siteHeaders_) {
            siteHeaders_ = std::make_unique<SiteHeaders>();
            profile()->setUrlRequestInterceptor(siteHeaders_.get());
        }
        if (siteHeaders_)
            siteHeaders_->setHeaders(asking.headers);
    }

    void setZoom(double factor) override { view_->setZoomFactor(factor); }
    qint64 rendererPid() const override { return view_->page()->renderProcessPid(); }

    void evaluate(const QString& script, ScriptWorld world, std::function<void(const QVariant&)> done) override
    {
        page_->runJavaScript(script,
                             world == ScriptWorld::Page ? QWebEngineScript::MainWorld
                                                        : QWebEngineScript::ApplicationWorld,
                             [this, done = std::move(done)](const QVariant& value) {
                                 if (!closing_)
                                     done(value);
                             });
    }

    void reportPaint() override { page_->reportPaint(); }

private:
    QWebEngineProfile* profile() const { return profile_ ? profile_.get() : QWebEngineProfile::defaultProfile(); }

    static QNetworkCookie NetworkCookie(const SiteCookie& cookie)
    {
        QNetworkCookie made(cookie.name, cookie.value);
        made.setDomain(cookie.domain);
        made.setPath(cookie.path);
        made.setSecure(cookie.secure);
        made.setHttpOnly(cookie.httpOnly);
        made.setExpirationDate(cookie.expires);
        return made;
    }

    // After the page's own report of the blank page's end (connected first),
    // so that nothing of the blank page reaches the page loaded next.
    void blankThen(std::function<void()> done)
    {
        auto blankEnded = std::make_shared<QMetaObject::Connection>();
        *blankEnded = QObject::connect(page_, &QWebEnginePage::loadingChanged, page_,
                                       [this, blankEnded, done = std::move(done)](const QWebEngineLoadingInfo& info) {
                                           // Not the end of a navigation the page had started.
                                           if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus ||
                                               info.url() != QUrl(QStringLiteral("about:blank")))
                                               return;
                                           QObject::disconnect(*blankEnded);
                                           profile_->cookieStore()->deleteAllCookies();
                                           profile_->clearAllVisitedLinks();
                                           done();
                                       });
        page_->load(QUrl(QStringLiteral("about:blank")));
    }

    // The view draws through Qt Quick, and the window it lies in must be made
    // for OpenGL from the start: one made for plain drawing is destroyed and
    // made anew when the view's delegate arrives. A Qt Quick widget that draws
    // nothing tells the window so.
    static QWebEngineView* MakeView(QWidget* parent)
    {
        (new QQuickWidget(parent))->hide();
        return new QWebEngineView(parent);
    }

    void connectPage(QWebEnginePage* page)
    {
        QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, view_,
                         [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                             // Unanswered, the engine gives the page up.
                             if (asking_.guardKey.isEmpty())
                                 return;
                             authenticator->setUser(QStringLiteral("kelvora"));
                             authenticator->setPassword(asking_.guardKey);
                         });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, view_,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus)
                                 events_.rendererTerminated();
                         });
        QObject::connect(page, &QWebEnginePage::loadProgress, view_, [this](int percent) { events_.progress(percent); });
        QObject::connect(page, &QWebEnginePage::loadingChanged, view_, [this](const QWebEngineLoadingInfo& info) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                events_.loadStarted();
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                events_.loadStopped();
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:  // with the engine's error page shown: complete too
                events_.loadFinished(info.url(), DescribeLoadFailure(info));
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                events_.loadFinished(info.url(), LoadFailure());
                break;
            }
        });
    }

    const EngineEvents& events_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<SiteHeaders> siteHeaders_;  // made when first needed
    Asking asking_;
    QString engineUserAgent_;
    bool closing_ = false;
    QWebEngineView* view_;
    Page* page_ = nullptr;
    QPointer<QQuickWidget> watchedDelegate_;
};

}  // namespace

}  // namespace browser

extern "C" browser::Engine* KELVORA_ENGINE_ENTRY(QWidget* parent, const browser::EngineEvents* events, bool isPrivate)
{
    return new browser::WebEngine(parent, *events, isPrivate);
}
