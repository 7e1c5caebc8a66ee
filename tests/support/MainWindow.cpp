/*
 * Helpers for GUI tests of the real main window. One shows it and points Form1 at it, one sends
 * input through the X server with xdotool, and one grabs the screen pixels over a widget.
 */
#include "MainWindow.h"

#include <QProcess>
#include <QScreen>
#include <QTest>

std::unique_ptr<TForm1> ShowMainWindow()
{
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    // On a timeout, the form is destroyed when it leaves scope, and the caller gets null.
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

void AsTheUser(const QStringList& xdotoolArguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), xdotoolArguments);
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
}

QImage ScreenOver(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint());
    // Window id 0 grabs from the whole screen, so anything covering the widget shows up in the
    // picture.
    return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}
