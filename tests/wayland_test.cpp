// Kelvora as a Wayland client of weston's desktop shell, driven as a person
// drives it: the real program on Qt's Wayland platform, input through the X
// display weston listens to, and what the screen shows read back from it.

#include <signal.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "support/GuiTestMain.h"
#include "support/Hues.h"
#include "support/MessageBoxes.h"
#include "support/NestedWeston.h"
#include "support/ProgramRun.h"
#include "support/TestPages.h"
#include "support/WindowOnWeston.h"

namespace {

using namespace kelvora_window;

// Four blocks (red, green / blue, yellow) and a box to type into, magenta
// while it has the keyboard: "kelvora" typed there turns the red block white,
// and the wheel turns the blue one white.
const QByteArray kPage =
    "<!doctype html><style>input:focus{background:#ff00ff}</style><body style='margin:0'"
    " onwheel=\"document.getElementById('blue').style.background = '#ffffff'\">"
    "<div id=red style='position:fixed;left:0;top:0;width:50%;height:50%;background:#ff0000'></div>"
    "<div style='position:fixed;right:0;top:0;width:50%;height:50%;background:#00ff00'></div>"
    "<div id=blue style='position:fixed;left:0;bottom:0;width:50%;height:50%;background:#0000ff'></div>"
    "<div style='position:fixed;right:0;bottom:0;width:50%;height:50%;background:#ffff00'></div>"
    "<input id=box style='position:fixed;left:10px;top:10px;width:150px'"
    " oninput=\"if (this.value == 'kelvora') document.getElementById('red').style.background = '#ffffff'\">";

// The same, kept drawing by a small square blinking in the green block.
constexpr QPoint kBlinkingSquare(972, 10);
const QByteArray kAnimatedPage =
    kPage + "<style>@keyframes blink{to{background:#00c000}}</style>"
            "<div style='position:fixed;right:0;top:0;width:20px;height:20px;background:#00ff00;"
            "animation:blink 0.2s infinite alternate'></div>";

}  // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        server.setPage("/page.html", kPage);
        server.setPage("/animated.html", kAnimatedPage);
    }

    // Load, read the message, type and turn the wheel in the page, and spin.
    // At scale 2, SIGTERM (a logout) ends it there. At scale 1, OK to the
    // question at the 2000th frame (enough: the page comes back), maximise,
    // and the window's close button.
    void aWholeSession_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("scale 1") << 1;
        QTest::newRow("scale 2") << 2;
    }

    void aWholeSession()
    {
        const auto stopWeston = qScopeGuard([&] {
            window.reset();
            weston.reset();
        });
        QFETCH(int, scale);
        ProgramRun run = StartOnWeston(scale);
        QVERIFY(weston->started());
        QVERIFY(WaitUntil([&] { return window->find(); }));

        const QImage aboutBefore = window->screen(kAboutPanel);
        QVERIFY2(WaitUntil([&] { return window->screen(kAboutPanel) != aboutBefore; }), "the about text does not move");

        QVERIFY(!window->anotherWindowShows());
        QVERIFY(window->load(server.url("/page.html").toString()));
        QVERIFY2(WaitUntil([&] { return window->anotherWindowShows(); }), "no readiness message");
        QVERIFY2(WaitUntil([&] { return PageOnScreen(Hue::Red, Hue::Blue); }), "the page is not on screen");
        QVERIFY(weston->input({"key", "Return"}));
        QVERIFY2(WaitUntil([&] { return !window->anotherWindowShows(); }), "the message did not take the keyboard");

        QVERIFY(window->click({60, 20}));  // into the page's box
        QVERIFY2(WaitUntil([&] { return Near(window->at({130, 20}), qRgb(255, 0, 255), 40); }),  // beside the pointer
                 "the page's box did not take the keyboard");
        QVERIFY(weston->input({"type", "--delay", "20", "kelvora"}));
        QVERIFY2(WaitUntil([&] { return Near(window->at({245, 115}), qRgb(255, 255, 255), 40); }),
                 "the keys did not reach the page");
        QVERIFY(window->click({245, 346}));
        QVERIFY(weston->input({"click", "5"}));  // the wheel, down
        QVERIFY2(WaitUntil([&] { return Near(window->at({245, 346}), qRgb(255, 255, 255), 40); }),
                 "the wheel did not reach the page");

        QVERIFY(window->click(kSpinButton));
        QVERIFY2(WaitUntil([&] { return Near(window->at({491, 8}), qRgb(0, 0, 0), 8); }), "no spinning view");
        const QImage frame = window->screen(kBrowserArea);
        QVERIFY2(WaitUntil([&] { return window->screen(kBrowserArea) != frame; }), "the view does not turn");
        QVERIFY(RectangleCentred());
        if (scale == 2) {
            QCOMPARE(::kill(run.pid(), SIGTERM), 0);  // a logout while it spins
            QVERIFY(run.finish());
            QCOMPARE(run.exitCode(), 0);
            QCOMPARE(run.leftBehind(), QStringList());
            return;
        }

        // 20 s at 100 frames a second; a slow machine draws fewer.
        QVERIFY2(WaitUntil([&] { return window->anotherWindowShows(); }, 200000), "no question at the 2000th frame");
        QVERIFY(weston->input({"key", "Return"}));
        // Its red and blue blocks white since the typing and the wheel.
        QVERIFY2(WaitUntil([&] { return PageOnScreen(Hue::Other, Hue::Other); }), "the page did not come back");

        // Maximised, the window fills the screen, and the page its larger
        // browser area: the yellow block at its bottom right, just above the
        // control panel, which the green arrow finds.
        QVERIFY(window->click(kMaximiseButton));
        const int right = weston->screen().width() - 10 * scale;
        const auto pageFillsTheArea = [&] {
            return window->find() && window->onScreen(kBrowserArea).right() < right &&
                   HueOf(weston->screen().pixel(right, window->onScreen(kBrowserArea).bottom() - 10 * scale)) == Hue::Yellow;
        };
        QVERIFY2(WaitUntil(pageFillsTheArea), "the page does not follow the maximised window");

        QVERIFY(weston->click({right - 4, 13}));  // the close button, at the screen's top right
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.leftBehind(), QStringList());
    }

    // A desktop under load stops its compositor now and then, and frames are
    // acknowledged late. The page, which an animation keeps drawing, is drawn
    // on afterwards: its blinking square goes on changing on screen.
    void thePageIsDrawnAfterCompositorStalls()
    {
        const auto stopWeston = qScopeGuard([&] {
            window.reset();
            weston.reset();
        });
        ProgramRun run = StartOnWeston(1);
        QVERIFY(weston->started());
        QVERIFY(WaitUntil([&] { return window->find(); }));
        QVERIFY(!window->anotherWindowShows());
        QVERIFY(window->load(server.url("/animated.html").toString()));
        QVERIFY2(WaitUntil([&] { return window->anotherWindowShows(); }), "no readiness message");
        QVERIFY(weston->input({"key", "Return"}));
        QVERIFY2(WaitUntil([&] { return !window->anotherWindowShows(); }), "the message did not take the keyboard");

        QVERIFY(CompositorStalls());
        QRgb shown = window->at(kBlinkingSquare);
        int changes = 0;
        QVERIFY2(WaitUntil([&] {
                     const QRgb now = window->at(kBlinkingSquare);
                     changes += now != shown;
                     shown = now;
                     return changes >= 4;
                 }),
                 "the page is no longer drawn");

        QCOMPARE(::kill(run.pid(), SIGTERM), 0);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
    }

    // The command line keeps to a display of its own on a Wayland desktop.
    void commandLineOnAWaylandDesktop_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output");
        QTest::newRow("--snapshot") << "--snapshot" << "page.jpg";
        QTest::newRow("--record") << "--record" << "spin.gif";
    }

    void commandLineOnAWaylandDesktop()
    {
        QFETCH(QString, command);
        QFETCH(QString, output);
        weston.emplace(1);
        QVERIFY(weston->started());
        const QString file = work.filePath(output);
        ProgramRun run(QStringLiteral(KELVORA_PROGRAM), {command, server.url("/page.html").toString(), "-o", file},
                       work.path(), ProgramRun::Display::None, ProgramRun::User::Test, weston->clientEnvironment());
        QVERIFY(run.finish());
        QCOMPARE(run.errorLines(), QList<QByteArray>());
        QCOMPARE(run.exitCode(), 0);
        const QImage picture(file);
        QVERIFY(!picture.isNull());
        if (command == "--snapshot")
            QCOMPARE(HueOf(picture.pixel(picture.width() / 4, picture.height() * 3 / 4)), Hue::Blue);
        QVERIFY(QFile::remove(file));
        weston.reset();
    }

private:
    // The program on a new weston desktop at scale, where window looks for it.
    ProgramRun StartOnWeston(int scale)
    {
        weston.emplace(scale);
        QProcessEnvironment environment = weston->clientEnvironment();
        environment.insert("LC_ALL", "C");  // the Russian window
        window.emplace(*weston);
        return ProgramRun(QStringLiteral(KELVORA_PROGRAM), {}, work.path(), ProgramRun::Display::None,
                          ProgramRun::User::Test, environment);
    }

    // Several stalls of 400 ms, long enough for every window drawing
    // meanwhile to wait past Qt's limit.
    bool CompositorStalls() const
    {
        for (int i = 0; i < 8; ++i) {
            if (!weston->stall(400))
                return false;
            QTest::qWait(300);
        }
        return true;
    }

    // The page's four blocks, each where it belongs in the browser area.
    bool PageOnScreen(Hue topLeft, Hue bottomLeft) const
    {
        const QImage area = window->screen(kBrowserArea);
        const int w = area.width(), h = area.height();
        return HueOf(area.pixel(w / 4, h / 4)) == topLeft && HueOf(area.pixel(3 * w / 4, h / 4)) == Hue::Green &&
               HueOf(area.pixel(w / 4, 3 * h / 4)) == bottomLeft && HueOf(area.pixel(3 * w / 4, 3 * h / 4)) == Hue::Yellow;
    }

    // The picture turns about the browser area's vertical middle line: lit
    // across it, as far above the middle as below, at any scale.
    bool RectangleCentred() const
    {
        const QImage area = window->screen(kBrowserArea);
        QRect lit;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (!Near(area.pixel(x, y), qRgb(0, 0, 0), 24))
                    lit |= QRect(x, y, 1, 1);
        const QPoint middle = area.rect().center();
        if (lit.left() < middle.x() && lit.right() > middle.x() && qAbs(lit.center().y() - middle.y()) <= 3 * weston->scale())
            return true;
        qWarning("the turning picture lies at %d,%d %dx%d", lit.x(), lit.y(), lit.width(), lit.height());
        return false;
    }

    QTemporaryDir work;
    PageServer server;
    std::optional<NestedWeston> weston;
    std::optional<WindowOnWeston> window;
};

KELVORA_GUI_TEST_MAIN(WaylandTest)
#include "wayland_test.moc"
