#pragma once

// The embedded web browser control: the operations and events that the
// program needs of it, over Qt WebEngine.

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QWebEnginePage;
class QWebEngineView;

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

class WebBrowser : public QWidget {
    Q_OBJECT

public:
    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Starts loading address and returns at once. The text is read as a
    // browser's address bar reads it: backslashes after a web scheme count as
    // slashes, and a text without a scheme gets one. Throws BrowserError when
    // the text is no address at all.
    void Navigate(const QString& address);

    // The control's own browser object, the same pointer for the control's life.
    BrowserObject* DefaultInterface();

    // The engine's view, started now if it has not started yet.
    QWebEngineView* engineView();

    // The page loaded last has been painted and its picture is on screen (or
    // nothing has been loaded). Snapshots taken before show the page unpainted.
    bool isPageShown() const;

    // A silent browser shows no dialog of its own: a page's alert() passes,
    // its confirm() and prompt() are cancelled. Otherwise a page shows at
    // most kDialogsPerPage of them.
    void SetSilent(bool silent) { silent_ = silent; }
    static constexpr int kDialogsPerPage = 3;

    // Why the page loaded last did not load (a network error, an HTTP error
    // status, loading stopped), or empty when it loaded or is loading.
    QString loadError() const { return loadError_; }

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

private:
    class Page;
    class ControlObject;
    class FrameObject;

    QWebEngineView* engine();
    void connectPage(QWebEnginePage* page);
    void frameCompleted(const QString& url);
    void pagePainted();
    // The picture of the page: once shown, or as last shown while hidden.
    QPixmap content(int timeoutMs);
    // Runs the event loop (no user input) until the page is shown, at most
    // timeoutMs.
    void waitUntilShown(int timeoutMs);
    void watchDelegateFrames();
    void requestDelegateFrame();
    void topLevelCompleted(const QUrl& url);
    bool mayShowDialog();

    QWebEngineView* view_ = nullptr;
    std::unique_ptr<ControlObject> control_;
    std::vector<std::unique_ptr<FrameObject>> frames_;  // of the page being shown
    bool painted_ = false;
    static constexpr int kFramesToShow = 2;
    int shownFramesSincePaint_ = 0;
    QPointer<QWidget> watchedDelegate_;
    QPixmap lastShown_;
    QString loadError_;
    bool silent_ = false;
    int dialogsThisPage_ = 0;
};

// The engine's start-up requirements; call before the application object exists.
void InitializeEngine();

}  // namespace browser
