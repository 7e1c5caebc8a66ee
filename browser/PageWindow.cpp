#include "PageWindow.h"

#include <QApplication>
#include <QFocusEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace browser {

// A window of its own, so frameless; Tab out of the page ends here.
class PageWindow::Client : public QWidget {
public:
    explicit Client(std::function<void(bool)> leave)
        : QWidget(nullptr, Qt::FramelessWindowHint), leave_(std::move(leave))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        leave_(next);
        return true;
    }

private:
    std::function<void(bool)> leave_;
};

namespace {

QWindow* NativeWindowOf(QWidget* widget)
{
    widget->winId();
    return widget->windowHandle();
}

// A child window on Wayland is a subsurface, which shows once it has drawn
// something of its own, and a plain holder never draws: the page inside one
// would never show.
bool ChildWindowsShowOnlyWhatTheyDraw()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

}  // namespace

PageWindow::PageWindow(QWidget* control, std::function<void(bool next)> leave)
    : control_(control),
      mainWindow_(NativeWindowOf(control->window())),
      // Between the main window and the page's, a plain window: Qt on X11
      // gives the keyboard to a widget's window only when its parent is not
      // one too.
      inHolder_(!ChildWindowsShowOnlyWhatTheyDraw()),
      holder_(inHolder_ ? new QWindow(mainWindow_) : nullptr),
      client_(std::make_unique<Client>(std::move(leave)))
{
    follow();
    control->installEventFilter(this);
    client_->installEventFilter(this);
    // The main window's keyboard has gone to one of its widgets (a click, or
    // Tab out of the page): its window takes the keyboard back from the page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != control_ && now->window() == control_->window() && mainWindow_ &&
            QGuiApplication::focusWindow() == client_->windowHandle())
            mainWindow_->requestActivate();
    });
    // Qt counts the main window, which holds the page's, as the active one:
    // the page's widgets are told of the keyboard's coming and going here.
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* now) { tellView(now && now == client_->windowHandle()); });
}

// The client goes before the holder, whose child its window is.
PageWindow::~PageWindow()
{
    client_.reset();
    delete holder_.data();
}

// The page's window lies where the control is, shown while it is.
void PageWindow::follow()
{
    if (!parentWindow())
        return;
    const QRect place(control_->mapTo(control_->window(), QPoint()), control_->size());
    if (inHolder_) {
        holder_->setGeometry(place);
        holder_->setVisible(control_->isVisible());
    }
    client_->setGeometry(inHolder_ ? QRect(QPoint(), place.size()) : place);
    client_->setVisible(control_->isVisible() && view_ != nullptr);
}

QWindow* PageWindow::parentWindow() const
{
    return inHolder_ ? holder_.data() : mainWindow_.data();
}

QWidget* PageWindow::client() const
{
    return client_.get();
}

void PageWindow::setView(QWidget* view)
{
    view_ = view;
    client_->layout()->addWidget(view);
    attach();
    follow();
}

// The client's native window, made now with the view in it (and so for
// OpenGL), goes inside its parent. Qt makes it anew when it must (another kind
// of surface): the new one goes there too.
void PageWindow::attach()
{
    client_->winId();
    QWindow* window = client_->windowHandle();
    window->setParent(parentWindow());
    window->installEventFilter(this);
}

void PageWindow::tellView(bool hasKeyboard)
{
    if (hasKeyboard == hasKeyboard_ || !view_)
        return;
    hasKeyboard_ = hasKeyboard;
    QFocusEvent event(hasKeyboard ? QEvent::FocusIn : QEvent::FocusOut, enteredFor_);
    enteredFor_ = Qt::ActiveWindowFocusReason;
    QCoreApplication::sendEvent(view_->focusProxy() ? view_->focusProxy() : view_, &event);
}

void PageWindow::enter(Qt::FocusReason reason)
{
    // A child window counts as active along with its parent: only the focus
    // window says where the keyboard goes.
    QWindow* window = client_->windowHandle();
    if (QGuiApplication::focusWindow() == window)
        return;
    enteredFor_ = reason;  // Tab starts at the page's first element, Shift+Tab at its last
    window->requestActivate();
}

bool PageWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:  // a hidden page stops drawing
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == control_)
            follow();
        break;
    case QEvent::WinIdChange:
        if (watched == client_.get() && client_->windowHandle() && client_->windowHandle()->parent() != parentWindow())
            attach();
        break;
    case QEvent::MouseButtonPress:
        if (watched == client_->windowHandle()) {
            control_->setFocus(Qt::MouseFocusReason);  // the main window's own focus, for its return
            enter(Qt::MouseFocusReason);
        }
        break;
    default:
        break;
    }
    return false;
}

}  // namespace browser
