#include "WebBrowser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFocusEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <csignal>

#include "ModuleLoader.h"
#include "PageWindow.h"
#include "WebAddress.h"

// Qt's own setter of the application's shared OpenGL context, exported by its
// GUI library. The public way, an attribute set before the application
// exists, makes that context with the application, before the window: it
// doubles the time to the window on screen (84 ms against 43 ms here).
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace browser {

QUrl WebBrowser::AddressToUrl(const QString& address)
{
    const QUrl url = WebAddressUrl(address);
    if (url.isEmpty())
        throw BrowserError(WebBrowser::tr("Неверный адрес: «%1»").arg(address).toStdString());
    return url;
}

namespace {

// Whether process pid still runs: it exists, and has not ended waiting for
// its parent to reap it.
bool ProcessRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return ::kill(pid_t(pid), 0) == 0;  // a system without /proc
    const QByteArray fields = stat.readAll();
    const qsizetype state = fields.lastIndexOf(')') + 2;  // after the command, which may hold anything
    return state < fields.size() && fields[state] != 'Z' && fields[state] != 'X';
}

// The engine's frames are shown through OpenGL contexts that share their
// resources with the engine's: the application's shared context, made now,
// once the window is on screen. Paint holding keeps the previous page on
// screen for up to half a second after a new one has painted, which a
// snapshot would photograph instead of the page that has loaded; the user's
// own engine flags are kept.
void PrepareEngine()
{
    if (!QOpenGLContext::globalShareContext()) {
        auto* shared = new QOpenGLContext(QCoreApplication::instance());
        shared->create();
        qt_gl_set_global_share_context(shared);
    }
    static const QByteArray kNoPaintHolding = "--disable-features=PaintHolding";
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains(kNoPaintHolding))
        return;  // a load that failed before came this way already
    flags += ' ' + kNoPaintHolding;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

KelvoraEngineEntry LoadEngine()
{
    PrepareEngine();
    return modules::LoadEntryOr<KelvoraEngineEntry, EngineError>("the browser engine cannot be loaded",
        KELVORA_MODULE_FILE, KELVORA_MODULE_DIR_FROM_PROGRAM, KELVORA_ENTRY_NAME(KELVORA_ENGINE_ENTRY));
}

}  // namespace

void WebBrowser::PreloadEngine() noexcept
{
    try {
        modules::LoadEntry(KELVORA_MODULE_FILE, KELVORA_MODULE_DIR_FROM_PROGRAM,
                           KELVORA_ENTRY_NAME(KELVORA_ENGINE_ENTRY));
    } catch (const modules::ModuleError&) {
        // Said when the engine is started.
    }
}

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
    setFocusPolicy(Qt::StrongFocus);
    reportTo(events_);
    restTimer_.setSingleShot(true);
    connect(&restTimer_, &QTimer::timeout, this, &WebBrowser::pictureAtRest);
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::reportTo(EngineEvents& events)
{
    events.loadStarted = [this] { loadStarted(); };
    events.progress = [this](int percent) { emit ProgressChange(percent, 100); };
    events.loadFinished = [this](const QUrl& url, const LoadFailure& failure) { loadFinished(url, failure); };
    events.loadStopped = [this] {
        loadFailure_ = {QStringLiteral("loading stopped")};
        emit ProgressChange(-1, 100);
    };
    events.frameCompleted = [this](const QString& url) { frameCompleted(url); };
    events.pagePainted = [this] { pagePainted(); };
    events.viewDrawn = [this] { viewDrawn(); };
    events.rendererTerminated = [this] { rendererTerminated(); };
    events.mayShowDialog = [this] { return mayShowDialog(); };
}

// The engine takes a good while to start: it starts once the window has
// been drawn, so that the window is on screen first, or at once when the
// browser is asked for anything before that.
void WebBrowser::paintEvent(QPaintEvent*)
{
    // Once: an engine that cannot be loaded is said when the user asks for a
    // page, not looked for again at every paint.
    if (!engine_ && !engineSought_) {
        engineSought_ = true;
        QTimer::singleShot(0, this, [this] { startEngine(); });
    }
}

bool WebBrowser::startEngine() noexcept
{
    try {
        engine();
        return true;
    } catch (const EngineError&) {
        return false;  // said when the user asks for a page
    }
}

Engine* WebBrowser::engine()
{
    if (engine_)
        return engine_.get();
    static const KelvoraEngineEntry entry = LoadEngine();
    pageWindow_ = std::make_unique<PageWindow>(this, [this](bool next) { leavePage(next); });
    engine_.reset(entry(pageWindow_->client(), &events_, private_));
    pageWindow_->setView(engine_->widget());
    return engine_.get();
}

QWebEngineView* WebBrowser::engineView()
{
    return engine()->view();
}

void WebBrowser::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (!leavingPage_ && startEngine())
        pageWindow_->enter(event->reason());
}

void WebBrowser::leavePage(bool next)
{
    leavingPage_ = true;
    setFocus(Qt::OtherFocusReason);
    leavingPage_ = false;
    focusNextPrevChild(next);
}

void WebBrowser::loadStarted()
{
    frames_.clear();
    painted_ = false;
    shownFramesSincePaint_ = 0;
    lastShown_ = {};
    lastShownCurrent_ = false;
    loadFailure_ = {};
    dialogsThisPage_ = 0;
    engine_->watchDrawing();
    emit ProgressChange(0, 100);
}

// Succeeded, or failed with the engine's error page shown: both complete.
void WebBrowser::loadFinished(const QUrl& url, const LoadFailure& failure)
{
    loadFailure_ = failure;
    emit ProgressChange(-1, 100);
    emit DocumentComplete(control_.get(), url.toString());
}

void WebBrowser::rendererTerminated()
{
    painted_ = false;  // nothing of the page is drawn any more
    shownFramesSincePaint_ = 0;
    lastShown_ = {};
    lastShownCurrent_ = false;
    emit RendererTerminated();
}

void WebBrowser::Navigate(const QString& address)
{
    const QUrl url = AddressToUrl(address);
    engine()->load(url);
}

void WebBrowser::ForgetPages(std::function<void()> done)
{
    engine()->forget(std::move(done));
}

void WebBrowser::AskAs(const Asking& asking)
{
    engine()->askAs(asking);
}

void WebBrowser::SetZoom(double factor)
{
    engine()->setZoom(factor);
}

void WebBrowser::Evaluate(const QString& script, ScriptWorld world, std::function<void(const QVariant&)> done)
{
    engine()->evaluate(script, world, std::move(done));
}

void WebBrowser::ShowAgain()
{
    painted_ = false;
    shownFramesSincePaint_ = 0;
    lastShownCurrent_ = false;
    engine()->reportPaint();
}

void WebBrowser::ShowFramesAgain()
{
    painted_ = true;
    shownFramesSincePaint_ = 0;
    lastShownCurrent_ = false;
    requestFrame();
}

QString WebBrowser::LocationName()
{
    return engine()->title();
}

QString WebBrowser::LocationURL()
{
    return engine()->url().toString();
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
    requestFrame();
}

// Once the renderer has painted the page, the page is on screen after the
// view has drawn the frames that follow.
void WebBrowser::viewDrawn()
{
    if (takingPicture_)
        return;  // the picture's own drawing, of the frame already shown
    lastShownCurrent_ = false;
    restTimer_.start(restDelayMs());
    if (!painted_ || shownFramesSincePaint_ >= kFramesToShow)
        return;
    if (++shownFramesSincePaint_ < kFramesToShow)
        requestFrame();
    else
        emit pageShown();
}

void WebBrowser::requestFrame()
{
    QMetaObject::invokeMethod(this, [this] { engine_->requestFrame(); }, Qt::QueuedConnection);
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

bool WebBrowser::isRendererGone() const
{
    const qint64 pid = engine_ ? engine_->rendererPid() : 0;
    return pid > 0 && !ProcessRuns(pid);
}

bool WebBrowser::isPageShown() const
{
    return shownFramesSincePaint_ >= kFramesToShow || !engine_ || !engine_->hasPage();
}

QPixmap WebBrowser::content(int timeoutMs)
{
    // A hidden view draws nothing: the page as it was last shown stands for it.
    if (!isVisible() && !lastShown_.isNull())
        return lastShown_;
    waitUntilShown(timeoutMs);
    const bool sameSize = lastShown_.deviceIndependentSize().toSize() == engine()->widget()->size();
    if (lastShownCurrent_ && sameSize)
        return lastShown_;
    return takePicture();
}

QPixmap WebBrowser::takePicture()
{
    takingPicture_ = true;
    QPixmap picture = engine()->widget()->grab();
    takingPicture_ = false;
    sinceLastPicture_.start();
    if (isVisible()) {
        lastShown_ = picture;
        lastShownCurrent_ = isPageShown();
    }
    return picture;
}

void WebBrowser::pictureAtRest()
{
    if (isVisible() && isPageShown() && !lastShownCurrent_)
        takePicture();
}

int WebBrowser::restDelayMs() const
{
    if (!sinceLastPicture_.isValid())
        return kRestMs;
    return int(std::max<qint64>(kRestMs, kPictureGapMs - sinceLastPicture_.elapsed()));
}

void WebBrowser::waitUntilShown(int timeoutMs)
{
    if (isPageShown())
        return;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    const auto connection = connect(this, &WebBrowser::pageShown, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this] { engine_->watchDrawing(); });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(connection);
}

}  // namespace browser
