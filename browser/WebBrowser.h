#pragma once

// The embedded web browser control: the operations and events that the
// program needs of it, over Qt WebEngine, which it loads as a module (see
// Engine.h) once the window is on screen, or when first asked for anything.

#include <QElapsedTimer>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Engine.h"

class QPainter;

namespace browser {

// What is drawn: the object's content (the only aspect the control offers).
enum class DrawAspect { Content = 1 };

// Draws a browser object's current content.
class ViewObject {
public:
    virtual ~ViewObject() = default;
    // Renders into target, scaled to bounds. lindex selects a piece of the
    // content; the control draws all of it whatever the value. Returns false
    // when nothing could be drawn.
    virtual bool Draw(DrawAspect aspect, int lindex, QPainter& target, const QRect& bounds) = 0;
};

// A browser object: the control itself, or one of the frames inside its page.
// Its identity is its address: the control's default interface is always the
// same pointer, and every frame has another.
class BrowserObject {
public:
    virtual ~BrowserObject() = default;
    // The drawing interface, or null when the object has none.
    virtual ViewObject* QueryViewObject() = 0;
};

// A failure reported by the control, with its description.
class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine cannot be loaded: the program is not installed whole.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PageWindow;

class WebBrowser : public QWidget {
    Q_OBJECT

public:
    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Starts loading address and returns at once. The text is read as a
    // browser's address bar reads it: backslashes after a web scheme count as
    // slashes, and a text without a scheme gets one. Throws BrowserError when
    // the text is no address the engine can load, EngineError when there is
    // no engine.
    void Navigate(const QString& address);
    // The address Navigate() would load; throws BrowserError as it does.
    static QUrl AddressToUrl(const QString& address);

    // Loads the engine's libraries ahead, on any thread, before the
    // application exists: their loading can go alongside other start-up
    // work. Only a program without the window does so (see PrepareEngine).
    static void PreloadEngine() noexcept;

    // The control's own browser object, the same pointer for the control's life.
    BrowserObject* DefaultInterface();

    // The engine's view, started now if it has not started yet. Throws
    // EngineError.
    QWebEngineView* engineView();

    // The page loaded last has been painted and its picture is on screen (or
    // nothing has been loaded). Snapshots taken before show the page unpainted.
    bool isPageShown() const;
    // The page's renderer has ended (killed, crashed), whether or not the
    // engine has told yet; a page loaded now starts another.
    bool isRendererGone() const;
    // The page's picture at rest is kept: a snapshot now needs no drawing.
    bool hasPictureAtRest() const { return lastShownCurrent_; }

    // A silent browser shows no dialog of its own: a page's alert() passes,
    // its confirm() and prompt() are cancelled. Otherwise a page shows at
    // most kDialogsPerPage of them.
    void SetSilent(bool silent) { silent_ = silent; }
    static constexpr int kDialogsPerPage = 3;

    // Why the page loaded last did not load (a network error, an HTTP error
    // status, loading stopped); its reason is empty when it loaded or is
    // loading.
    const LoadFailure& loadFailure() const { return loadFailure_; }

    // A private browser keeps its page's cookies, storage and cache to
    // itself, in memory, gone with the browser. Set before the first page.
    void SetPrivate(bool isPrivate) { private_ = isPrivate; }

    // Of a private browser: forgets what the pages shown so far have left:
    // cookies, and the local and session storage of the page shown last,
    // then calls done; that page's databases, caches and service workers are
    // asked to go too. The HTTP cache stays: clearing it stalls the loads
    // that follow.
    void ForgetPages(std::function<void()> done);

    // Who asks for the pages loaded from now on (see Asking).
    void AskAs(const Asking& asking);
    // Each CSS pixel of the page drawn as factor pixels.
    void SetZoom(double factor);
    // Runs script in the page, in world; done gets its value, unless the
    // browser has gone first.
    void Evaluate(const QString& script, ScriptWorld world, std::function<void(const QVariant&)> done);
    // What the page shows has changed: isPageShown() becomes false until the
    // page has painted it and that picture is on screen; pageShown() follows.
    void ShowAgain();
    // The page has painted what it shows, but the view may not show it yet:
    // isPageShown() becomes false until the view has drawn a few more frames.
    void ShowFramesAgain();

    // The page's title, and its address after redirects.
    QString LocationName();
    QString LocationURL();

signals:
    // Progress is -1 once loading has finished.
    void ProgressChange(int Progress, int ProgressMax);
    // For the top-level document pDisp is DefaultInterface(); for a frame it
    // is an object of that frame.
    void DocumentComplete(browser::BrowserObject* pDisp, const QVariant& URL);
    // isPageShown() has become true for the page loaded last.
    void pageShown();
    // The process that renders the page has ended abnormally (a crash, a kill,
    // memory exhausted): the page is gone until it is loaded again.
    void RendererTerminated();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Tab onto the control takes the keyboard into the page.
    void focusInEvent(QFocusEvent* event) override;

private:
    class ControlObject;
    class FrameObject;

    Engine* engine();
    // Starts the engine unless it has started; false when it cannot.
    bool startEngine() noexcept;
    void reportTo(EngineEvents& events);
    void loadStarted();
    void loadFinished(const QUrl& url, const LoadFailure& failure);
    void rendererTerminated();
    void viewDrawn();
    // Gives the main window's keyboard to the widget after (next) or before
    // the control in its tab order.
    void leavePage(bool next);
    void frameCompleted(const QString& url);
    void pagePainted();
    // The picture of the page: once shown, or as last shown while hidden.
    QPixmap content(int timeoutMs);
    // The view drawn into a picture now, kept as the page's last shown.
    QPixmap takePicture();
    // A page shown and at rest is photographed once, so that a snapshot of it
    // need not have the view draw it again.
    void pictureAtRest();
    int restDelayMs() const;
    // Runs the event loop (no user input) until the page is shown, at most
    // timeoutMs.
    void waitUntilShown(int timeoutMs);
    void requestFrame();
    bool mayShowDialog();

    // Declared before what uses them, for the order of destruction.
    EngineEvents events_;
    std::unique_ptr<PageWindow> pageWindow_;
    std::unique_ptr<Engine> engine_;
    bool leavingPage_ = false;
    bool engineSought_ = false;
    std::unique_ptr<ControlObject> control_;
    std::vector<std::unique_ptr<FrameObject>> frames_;  // of the page being shown
    bool painted_ = false;
    static constexpr int kFramesToShow = 2;
    int shownFramesSincePaint_ = 0;
    QPixmap lastShown_;
    // The view has drawn no frame since lastShown_ was taken.
    bool lastShownCurrent_ = false;
    bool takingPicture_ = false;
    // A page at rest draws no frame for this long.
    static constexpr int kRestMs = 200;
    // A page that changes now and then (a clock, a blinking caret) is
    // photographed at rest at most this often: each picture costs the view a
    // drawing.
    static constexpr int kPictureGapMs = 2000;
    QTimer restTimer_;
    QElapsedTimer sinceLastPicture_;
    LoadFailure loadFailure_;
    bool silent_ = false;
    bool private_ = false;
    int dialogsThisPage_ = 0;
};

}  // namespace browser
