// The engine's OpenGL sharing as the program sets it up: this test, like the
// program, does not link the engine's libraries (the other GUI tests do, and
// those make the shared context with the application), so the context comes
// from the browser control's own path, once the window is on screen.

#include <QApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QTest>
#include <unistd.h>

#include "WebBrowser.h"

class EngineSharingTest : public QObject {
    Q_OBJECT

private slots:
    void pageShowsWithTheSharingTheControlMakes()
    {
        // The engine complains, and makes a context of its own, when it finds none.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("AA_ShareOpenGLContexts|initialize\\(\\)")));
        QVERIFY(!QOpenGLContext::globalShareContext());
        browser::WebBrowser control;
        control.resize(320, 200);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        control.Navigate(QStringLiteral("data:text/html,<body style='background:%2300ff00'>"));
        QVERIFY(QTest::qWaitFor([&] { return control.isPageShown() && GreenOnScreenAtCentreOf(control); }, 20000));
        QVERIFY(QOpenGLContext::globalShareContext());
    }

private:
    static bool GreenOnScreenAtCentreOf(const QWidget& widget)
    {
        const QPoint centre = widget.mapToGlobal(widget.rect().center());
        const QRgb pixel = QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixel(0, 0);
        return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60;
    }
};

int main(int argc, char** argv)
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // Chromium's sandbox cannot run as root
    qputenv("KELVORA_MODULE_DIR", KELVORA_BUILD_MODULE_DIR);
    QApplication application(argc, argv);
    EngineSharingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "engine_sharing_test.moc"
