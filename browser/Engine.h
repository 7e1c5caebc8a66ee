#pragma once

// What the browser control and the engine agree on. The engine (Qt WebEngine
// with its Qt Quick and OpenGL) is a module of its own, loaded once the window
// is on screen: linked into the program, its libraries would be loaded and
// bound, and OpenGL started, before the window could show.

#include <QString>
#include <QUrl>
#include <functional>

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
};

}  // namespace browser

// The module's entry point: the engine for a view inside parent, reporting to
// events (which must outlive it). A private engine keeps the page's cookies,
// storage and cache in memory of its own, gone with the engine.
#define KELVORA_ENGINE_ENTRY kelvora_new_engine
using KelvoraEngineEntry = browser::Engine* (*)(QWidget* parent, const browser::EngineEvents* events, bool isPrivate);
