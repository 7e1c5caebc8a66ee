/*
 * Runs a weston desktop nested in its own Xvfb server for Wayland tests. The constructor first
 * writes weston.ini into a temporary directory, which also serves as the XDG runtime dir. It then
 * starts Xvfb, reads the display number it chooses, and starts weston on that display with its X11
 * backend. Clients connect through clientEnvironment. Input and screen grabs both go through the X
 * display, and stall pauses weston with SIGSTOP and SIGCONT. The destructor stops weston before
 * Xvfb.
 */
#include "NestedWeston.h"

#include <QFile>
#include <QThread>
#include <signal.h>

#include "MessageBoxes.h"

namespace {

// The X screen is kWidth and kHeight times the scale: at scale 2 it is 2560x2048.
constexpr int kWidth = 1280, kHeight = 1024;
const char kSocket[] = "kelvora-test";

// The bare desktop: no panel, no lock, no on-screen keyboard taking clicks.
const char kConfig[] =
    "[core]\nidle-time=0\n"
    "[shell]\npanel-position=none\nlocking=false\n"
    "[input-method]\npath=\n";

// Samples every 16th pixel in both directions. A null picture counts as one colour, so a failed
// grab never counts as a drawn desktop.
bool HasMoreThanOneColour(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 16)
        for (int x = 0; x < image.width(); x += 16)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

}  // namespace

NestedWeston::NestedWeston(int scale) : scale_(scale)
{
    // Each early return leaves started_ false.
    if (!runtimeDir_.isValid())
        return;
    QFile config(runtimeDir_.filePath("weston.ini"));
    if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0)
        return;
    config.close();

    // -displayfd 1 makes Xvfb write its chosen display number to standard output once it is ready,
    // and waitForReadyRead waits for exactly that.
    xserver_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                            QStringLiteral("%1x%2x24").arg(kWidth * scale).arg(kHeight * scale)});
    if (!xserver_.waitForReadyRead(20000))
        return;
    // For example, output "99\n" gives ":99".
    display_ = ':' + QString::fromLatin1(xserver_.readAllStandardOutput()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    environment.insert("XDG_RUNTIME_DIR", runtimeDir_.path());
    environment.remove("WAYLAND_DISPLAY");
    weston_.setProcessEnvironment(environment);
    weston_.setStandardOutputFile(QProcess::nullDevice());
    weston_.setStandardErrorFile(QProcess::nullDevice());
    weston_.start("weston", {"--config=" + config.fileName(), "--log=" + runtimeDir_.filePath("weston.log"),
                             "--backend=x11-backend.so",
                             QStringLiteral("--socket=%1").arg(kSocket), QStringLiteral("--width=%1").arg(kWidth),
                             QStringLiteral("--height=%1").arg(kHeight), QStringLiteral("--scale=%1").arg(scale),
                             "--idle-time=0"});
    // The socket file appearing is not enough. The screen must also show more than one colour,
    // meaning weston has actually drawn its desktop.
    started_ = weston_.waitForStarted() &&
               WaitUntil([&] { return QFile::exists(runtimeDir_.filePath(kSocket)) && HasMoreThanOneColour(screen()); });
}

NestedWeston::~NestedWeston()
{
    // Weston goes first because it is a client of the X server. A process that ignores terminate
    // for 5 s is killed, and the last wait reaps it.
    for (QProcess* process : {&weston_, &xserver_}) {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished();
    }
}

QProcessEnvironment NestedWeston::clientEnvironment() const
{
    QProcessEnvironment environment;
    // The socket name is relative, so clients resolve it inside XDG_RUNTIME_DIR, the same file the
    // constructor waits for.
    environment.insert("WAYLAND_DISPLAY", kSocket);
    environment.insert("XDG_RUNTIME_DIR", runtimeDir_.path());
    environment.insert("QT_QPA_PLATFORM", "wayland");
    return environment;
}

QImage NestedWeston::screen() const
{
    QProcess grab;
    // xwd dumps the root window and xwdtopnm converts it to PPM. A timeout or empty output gives a
    // null image.
    grab.start("sh", {"-c", QStringLiteral("xwd -display %1 -silent -root | xwdtopnm 2>/dev/null").arg(display_)});
    if (!grab.waitForFinished(20000))
        return {};
    return QImage::fromData(grab.readAllStandardOutput(), "PPM");
}

bool NestedWeston::input(const QStringList& xdotoolArguments) const
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    xdotool.setProcessEnvironment(environment);
    xdotool.start("xdotool", xdotoolArguments);
    // True only when xdotool ends by itself within 10 s with code 0.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool NestedWeston::click(QPoint at) const
{
    // The corners are in X screen pixels. At scale 2 they are 0,0 and 2559,2047, and the click
    // point uses the same units.
    const QString right = QString::number(kWidth * scale_ - 1), bottom = QString::number(kHeight * scale_ - 1);
    return input({"mousemove", "0", "0", "mousemove", right, bottom, "mousemove", "0", "0", "mousemove",
                  QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

bool NestedWeston::stall(int ms) const
{
    // processId() is 0 when weston is not running, so no signal is sent.
    const pid_t pid = pid_t(compositorPid());
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    // The test's thread sleeps here, so it handles no events while weston is stopped.
    QThread::msleep(ms);
    return ::kill(pid, SIGCONT) == 0;
}
