#pragma once

// What the browser control and the engine agree on. The engine (Qt WebEngine
// with its Qt Quick and OpenGL) is a module of its own, loaded once the window
// is on screen: linked into the program, its libraries would be loaded and
// bound, and OpenGL started, before the window could show.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

class QWidget;
class QWebEngineView;

namespace browser {

// Why a page did not load.
struct LoadFailure {
    QString reason;  // one line; empty when the page loaded
    int httpStatus = 0;  // the server's error status, or 0
    // The network failed (no connection, no answer, no such host): worth
    // trying again, unlike an answer that was an error.
    bool network = false;
};

// A cookie to send, as a cookies.txt line gives it.
struct SiteCookie {
    QByteArray name;
    QByteArray value;
    QString domain;  // with a leading dot: its subdomains too
    QString path;
    bool secure = false;
    bool httpOnly = false;
    QDateTime expires;  // invalid: for the session
};

// Who asks for the pages loaded after it is set.
struct Asking {
    QString userAgent;  // empty: the engine's own
    // Sent only with requests to the origin of the page loaded (scheme, host
    // and port), never to other sites.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::vector<SiteCookie> cookies;  // set only when they belong to that host
    // The answer to the network guard's challenge; empty: none.
    QString guardKey;
};

// Where a script runs: among the page's own scripts, or in a world of the
// program's own that shares the page's document but none of its scripts'
// objects, so that the page can neither see nor change what it finds.
enum class ScriptWorld { Page, Own };

// What the engine reports; called on the thread of the user interface.
struct EngineEvents {
    std::function<void()> loadStarted;
    std::function<void(int percent)> progress;
    std::function<void(const QUrl& url, const LoadFailure& failure)> loadFinished;
    std::function<void()> loadStopped;
    std::function<void(const QString& url)> frameCompleted;
    // The page's first picture has reached the view.
    std::function<void()> pagePainted;
    // The view has drawn a frame; called while it draws.
    std::function<void()> viewDrawn;
    std::function<void()> rendererTerminated;
    // Whether the page may show the dialog it asks for.
    std::function<bool()> mayShowDialog;
};

class Engine {
public:
    virtual ~Engine() = default;
    // The page's view, a widget of the parent given to the entry point; the
    // same object as a plain widget, for code that knows nothing of the engine.
    virtual QWebEngineView* view() = 0;
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual bool hasPage() const = 0;
    // The page's title and its address after redirects.
    virtual QString title() const = 0;
    virtual QUrl url() const = 0;
    // Follows the view's drawing (its delegate changes with the page's
    // process), and asks it for a frame.
    virtual void watchDrawing() = 0;
    virtual void requestFrame() = 0;
    // Of a private engine: forgets what its pages have left (cookies, the
    // shown page's storage), then calls done.
    virtual void forget(std::function<void()> done) = 0;
    // For the pages loaded from now on.
    virtual void askAs(const Asking& asking) = 0;
    // Each CSS pixel drawn as factor pixels of the view.
    virtual void setZoom(double factor) = 0;
    // Runs script in the page, in world; done gets its value, unless the
    // engine has gone first.
    virtual void evaluate(const QString& script, ScriptWorld world, std::function<void(const QVariant&)> done) = 0;
    // Reports pagePainted again once the page has drawn what it shows now.
    virtual void reportPaint() = 0;
    // The process of the page's renderer, or 0 while it has none.
    virtual qint64 rendererPid() const = 0;
};

}  // namespace browser

// The module's entry point: the engine for a view inside parent, reporting to
// events (which must outlive it). A private engine keeps the page's cookies,
// storage and cache in memory of its own, gone with the engine.
#define KELVORA_ENGINE_ENTRY kelvora_new_engine
using KelvoraEngineEntry = browser::Engine* (*)(QWidget* parent, const browser::EngineEvents* events, bool isPrivate);
