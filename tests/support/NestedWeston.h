#pragma once

// A Wayland desktop for tests: weston's desktop shell on an X display of its
// own (Xvfb with no window manager, which weston's window fills), so that
// input goes in through that display (xdotool) and the screen is read back
// from it, as from the monitor of a real desktop.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

class NestedWeston {
public:
    // A 1280x1024 output at scale (1 or 2): the X screen has scale times
    // the pixels.
    explicit NestedWeston(int scale = 1);
    ~NestedWeston();

    // Up and drawing its desktop.
    bool started() const { return started_; }
    int scale() const { return scale_; }
    qint64 compositorPid() const { return weston_.processId(); }
    // What a Wayland client of this desktop needs, with Qt on its Wayland
    // platform; no X display.
    QProcessEnvironment clientEnvironment() const;

    QImage screen() const;
    // xdotool on the display weston listens to.
    bool input(const QStringList& xdotoolArguments) const;
    // A click at a point of the screen. Weston follows the X pointer by its
    // moves, which it can lose: the pointer is first pressed into two
    // opposite corners, where both stop.
    bool click(QPoint at) const;
    // The compositor stops for a moment, as on a desktop under load: frames
    // drawn meanwhile are acknowledged late, all at once.
    bool stall(int ms) const;

private:
    QTemporaryDir runtimeDir_;
    int scale_;
    QString display_;
    QProcess xserver_;
    QProcess weston_;
    bool started_ = false;
};
