// The engine's module: the page's view over Qt WebEngine, reporting what the
// browser control needs to know.

#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "Engine.h"

namespace browser {

namespace {

QString DescribeLoadError(const QWebEngineLoadingInfo& info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("HTTP status %1").arg(info.errorCode());
    if (!info.errorString().isEmpty())
        return info.errorString();
    return QStringLiteral("error %1").arg(info.errorCode());
}

// The page reports frame completions through console messages carrying a
// token that only our script, in its own isolated world, knows.
class Page : public QWebEnginePage {
public:
    Page(QObject* parent, const EngineEvents& events) : QWebEnginePage(parent), events_(events), token_(NewToken())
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

class WebEngine : public Engine {
public:
    WebEngine(QWidget* parent, const EngineEvents& events) : events_(events), view_(MakeView(parent))
    {
        auto* page = new Page(parent, events);
        view_->setPage(page);
        connectPage(page);
        view_->show();
    }

    QWebEngineView* view() override { return view_; }
    QWidget* widget() override { return view_; }
    void load(const QUrl& url) override { view_->load(url); }
    bool hasPage() const override { return !view_->url().isEmpty(); }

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

private:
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
                events_.loadFinished(info.url(), DescribeLoadError(info));
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                events_.loadFinished(info.url(), QString());
                break;
            }
        });
    }

    const EngineEvents& events_;
    QWebEngineView* view_;
    QPointer<QQuickWidget> watchedDelegate_;
};

}  // namespace

}  // namespace browser

extern "C" browser::Engine* KELVORA_ENGINE_ENTRY(QWidget* parent, const browser::EngineEvents* events)
{
    return new browser::WebEngine(parent, *events);
}
