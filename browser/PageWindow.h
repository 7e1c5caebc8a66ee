#pragma once

// The page's own window, laid over the browser control.
//
// The engine draws through OpenGL. A window made for plain drawing that gets
// an OpenGL child is destroyed and made anew (it blinks), and from then on
// every redraw of it goes through OpenGL. So the page lies in a window of its
// own in the control's place, and the main window stays a plain one. On X11
// that window lies in a plain holder window of the main window's; on Wayland,
// where a child window is a subsurface that shows only what it draws itself,
// straight in the main window's.
//
// The keyboard follows the user: a click on the page gives it the keyboard,
// and the main window takes it back once one of its widgets has the focus
// (a click on it, or Tab out of the page). Tab into the page goes through the
// control (see WebBrowser).

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <memory>

class QWidget;

namespace browser {

class PageWindow : public QObject {
public:
    // leave(next) is called when the page gives up the keyboard with Tab
    // (next) or Shift+Tab.
    PageWindow(QWidget* control, std::function<void(bool next)> leave);
    ~PageWindow() override;

    // Where the page's view goes: its parent, filled by it. The page's window
    // is made once the view is in it.
    QWidget* client() const;
    void setView(QWidget* view);
    // Gives the page the keyboard, for reason.
    void enter(Qt::FocusReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Client;

    void attach();
    void follow();
    QWindow* parentWindow() const;
    void tellView(bool hasKeyboard);

    QWidget* control_;
    // Qt may make the main window's native window anew, and the holder with it.
    QPointer<QWindow> mainWindow_;
    const bool inHolder_;  // on X11; on Wayland the main window holds the page's itself
    QPointer<QWindow> holder_;
    std::unique_ptr<Client> client_;
    QWidget* view_ = nullptr;
    bool hasKeyboard_ = false;
    Qt::FocusReason enteredFor_ = Qt::ActiveWindowFocusReason;
};

}  // namespace browser
