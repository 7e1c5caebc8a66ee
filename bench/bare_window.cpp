// The anchors that session_bench measures Kelvora against, each as a process
// of its own:
//   bare_window             a Qt Widgets window of Kelvora's size with the same 50 ms ticker label
//   bare_window --spin      the spinning scene alone, drawn at 100 frames a second in a native window
//   bare_web_window URL     the ticker window with a QWebEngineView showing URL where Kelvora's
//                           browser is
// The same source builds both programs; only bare_web_window links the engine,
// whose libraries and shared OpenGL context cost a start-up of their own.

#include <GL/gl.h>
#include <GL/glu.h>

#include "BareScene.h"

#include <QApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <vector>

#if defined(KELVORA_BARE_WITH_ENGINE)
#include <QWebEngineView>
#endif

namespace {

int TickerWindow(const QString& url)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(982, 623);
#if defined(KELVORA_BARE_WITH_ENGINE)
    auto* view = new QWebEngineView(&window);
    view->setGeometry(0, 0, 982, 462);
    view->load(QUrl(url));
#else
    (void)url;
#endif
    auto* label = new QLabel(QStringLiteral("about\ntext\nscrolling\nup"), &window);
    label->move(608, 600);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [label] {
        label->move(label->x(), label->y() == 480 ? 600 : label->y() - 1);
    });
    ticker.start(50);
    window.show();
    return QApplication::exec();
}

// The same projection, viewport, light, rectangle and 5 degrees a frame as
// Kelvora's view.
class SpinWindow : public QWindow {
public:
    SpinWindow()
    {
        setSurfaceType(OpenGLSurface);
        QSurfaceFormat format;
        format.setSwapInterval(0);  // as Kelvora's view: the timer paces the frames
        setFormat(format);
        setTitle(QStringLiteral("bare spin"));
        resize(982, 462);
        connect(&timer_, &QTimer::timeout, this, &SpinWindow::frame);
        timer_.setTimerType(Qt::PreciseTimer);
    }

    void start()
    {
        context_.setFormat(requestedFormat());
        context_.create();
        context_.makeCurrent(this);
        // The window's view: its viewport is the whole window (982 x 623,
        // here without a window manager's frame) from the client area's
        // bottom-left corner, 161 px below the browser area that shows it.
        glViewport(0, -161, 982, 623);
        glMatrixMode(GL_PROJECTION);
        gluPerspective(45.0, 982.0 / 623.0, 1.0, 100.0);
        gluLookAt(0, 1, 3, 0, 0, 0, 0, 1, 0);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_COLOR_MATERIAL);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat position[] = {3, 3, 3, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glEnable(GL_TEXTURE_2D);
        std::vector<unsigned char> texels(1024 * 512 * 4);
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<unsigned char>(i * 7);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        timer_.start(10);
    }

private:
    void frame()
    {
        if (!isExposed())
            return;
        context_.makeCurrent(this);
        DrawBareSpinFrame();
        context_.swapBuffers(this);
    }

    QOpenGLContext context_;
    QTimer timer_;
};

}  // namespace

int main(int argc, char* argv[])
{
#if defined(KELVORA_BARE_WITH_ENGINE)
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.contains(QStringLiteral("--spin"))) {
        SpinWindow window;
        window.show();
        window.start();
        return QApplication::exec();
    }
    return TickerWindow(args.size() > 1 ? args.last() : QString());
}
